#include "settingstestsupport.h"
#include "ui/settings/accountstartpage.h"

#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

// The account start page over the real engine: what it shows for an account or none, and which
// request each button sends.
class TestAccountStartPage : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<DbTest::TestDbManager> m_db;
    int m_account = 0;

    static bool shown(const QWidget* page, const char* name)
    {
        return !page->findChild<QWidget*>(QLatin1String(name))->isHidden();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(freshEngine(m_db));
        m_account = DbTest::addAccount(*m_db, QStringLiteral("owner@example.org"));
        QVERIFY(m_account);
    }

    void page_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("accountSections");

        QTest::newRow("none") << 0 << "Mail Account" << false;
        QTest::newRow("negative") << -3 << "Mail Account" << false;
        QTest::newRow("account") << -1 << "Mail Account - owner@example.org" << true;
        QTest::newRow("account gone") << 9999 << "Mail Account - " << true;
    }

    void page()
    {
        QFETCH(int, id);
        QFETCH(QString, title);
        QFETCH(bool, accountSections);

        AccountStartPage page;
        page.updatePage(id == -1 ? m_account : id);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("labelAccountTitle"))->text(), title);
        QCOMPARE(shown(&page, "groupBoxWrapper"), accountSections);
        QCOMPARE(shown(&page, "buttonEditAccount"), accountSections);
        QCOMPARE(shown(&page, "buttonRemoveAccount"), accountSections);
        QVERIFY(shown(&page, "buttonAddBrevantAccount"));
        QVERIFY(shown(&page, "buttonAddExternalAccount"));
        QVERIFY(shown(&page, "labelAccountActions"));
    }

    // Account actions need an account; the two add requests and edit/remove go out as they are.
    void requests_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("request");

        QTest::newRow("view") << "buttonViewMessages" << true << "viewMessagesRequested(%1)";
        QTest::newRow("view, no account") << "buttonViewMessages" << false << "";
        QTest::newRow("compose") << "buttonCompose" << true << "composeRequested(%1)";
        QTest::newRow("compose, no account") << "buttonCompose" << false << "";
        QTest::newRow("create folder") << "buttonCreateFolder" << true << "createFolderRequested(%1)";
        QTest::newRow("create folder, no account") << "buttonCreateFolder" << false << "";
        QTest::newRow("edit") << "buttonEditAccount" << true << "editAccountRequested(%1)";
        QTest::newRow("remove") << "buttonRemoveAccount" << true << "removeAccountRequested(%1)";
        QTest::newRow("add service account") << "buttonAddBrevantAccount" << false << "addBrevantAccountRequested()";
        QTest::newRow("add external account") << "buttonAddExternalAccount" << false
                                              << "addExternalAccountRequested()";
    }

    void requests()
    {
        QFETCH(QString, button);
        QFETCH(bool, withAccount);
        QFETCH(QString, request);

        AccountStartPage page;
        page.updatePage(withAccount ? m_account : 0);
        QStringList sent;
        auto note = [&sent](const QString& text) { sent << text; };
        connect(&page, &AccountStartPage::viewMessagesRequested, this,
            [&](int id) { note(QStringLiteral("viewMessagesRequested(%1)").arg(id)); });
        connect(&page, &AccountStartPage::composeRequested, this,
            [&](int id) { note(QStringLiteral("composeRequested(%1)").arg(id)); });
        connect(&page, &AccountStartPage::createFolderRequested, this,
            [&](int id) { note(QStringLiteral("createFolderRequested(%1)").arg(id)); });
        connect(&page, &AccountStartPage::editAccountRequested, this,
            [&](int id) { note(QStringLiteral("editAccountRequested(%1)").arg(id)); });
        connect(&page, &AccountStartPage::removeAccountRequested, this,
            [&](int id) { note(QStringLiteral("removeAccountRequested(%1)").arg(id)); });
        connect(&page, &AccountStartPage::addBrevantAccountRequested, this,
            [&] { note(QStringLiteral("addBrevantAccountRequested()")); });
        connect(&page, &AccountStartPage::addExternalAccountRequested, this,
            [&] { note(QStringLiteral("addExternalAccountRequested()")); });
        page.findChild<QToolButton*>(button)->click();
        const QStringList expected =
            request.isEmpty() ? QStringList() : QStringList { request.contains(QLatin1String("%1"))
                        ? request.arg(m_account)
                        : request };
        QCOMPARE(sent, expected);
    }

    void cleanupTestCase()
    {
        m_db.reset();
        delete Manager::instance();
    }
};

QTEST_MAIN(TestAccountStartPage)
#include "tst_accountstartpage.moc"
