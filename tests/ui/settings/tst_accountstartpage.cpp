/*
 * Runs the account start page against the real engine with two stored accounts, one with the
 * folders Work and Home and one without folders. The ids stored during set-up serve later as page
 * input and as part of the expected requests, so set-up has to succeed first. Each test row builds
 * its own page, loads it with updatePage, then reads its widgets or clicks a button and compares
 * the signals, noted as text. For folder requests a dialog responder plays the user and is removed
 * right after the click.
 */
#include "settingstestsupport.h"
#include "ui/settings/accountstartpage.h"
#include "ui/settings/selectcustomfolderdialog.h"

#include <QComboBox>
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
    // Both ids start at 0, which is also what the tests pass for "no account"; the checks in
    // initTestCase keep a failed insert from being taken for that case.
    int m_account = 0;
    int m_bareAccount = 0;
    // Ids in creation order, Work at 0 and Home at 1. folderRequests uses a pick as an index into
    // this list, so it relies on the picker offering the folders in the same order.
    QList<int> m_folders;

    // Asks isHidden because the page is not shown in these tests, and isVisible is false for
    // children of a window that is not on screen. A child hidden just through its parent counts as
    // shown here. The name must belong to a widget of the page.
    static bool shown(const QWidget* page, const char* name)
    {
        return !page->findChild<QWidget*>(QLatin1String(name))->isHidden();
    }

private slots:
    // Qt Test calls this once before the test functions and skips them if a check here fails.
    void initTestCase()
    {
        QVERIFY(freshEngine(m_db));
        m_account = DbTest::addAccount(*m_db, QStringLiteral("owner@example.org"));
        QVERIFY(m_account);
        m_bareAccount = DbTest::addAccount(*m_db, QStringLiteral("bare@example.org"));
        QVERIFY(m_bareAccount);
        for (const QString& name : { QStringLiteral("Work"), QStringLiteral("Home") }) {
            CustomFolder folder(m_account, name);
            // The id is read from the folder object after the engine has added it, so these two
            // lines must keep their order.
            QVERIFY(Manager::instance()->addCustomFolder(&folder));
            m_folders << folder.id();
        }
    }

    void page_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("accountSections");

        QTest::newRow("none") << 0 << "Mail Account" << false;
        QTest::newRow("negative") << -3 << "Mail Account" << false;
        // -1 is a marker that page() replaces with the id of the stored account; that is why the
        // negative row uses -3.
        QTest::newRow("account") << -1 << "Mail Account - owner@example.org" << true;
        // No account has this id, yet the sections show: a positive id is enough for them. The
        // title keeps its separator, followed by an empty address.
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
        // These stay for every id, so an account can be added when there is none yet.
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

        // requests() puts the account id in place of %1; an empty request means that the click
        // must send nothing.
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
        // Six signals write into this one list, so a wrong signal or a second emission fails the
        // comparison as well as an absent one.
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
        // The id is filled in where the text has a place for it: with account 5,
        // "composeRequested(%1)" becomes "composeRequested(5)". The add requests have no place and
        // are compared as they stand. There is no waiting, so the signal has to come during the
        // click.
        const QStringList expected =
            request.isEmpty() ? QStringList() : QStringList { request.contains(QLatin1String("%1"))
                        ? request.arg(m_account)
                        : request };
        QCOMPARE(sent, expected);
    }

    // Rename and Delete ask for one of the account's custom folders, without a parent; only an
    // accepted pick of a folder sends the request.
    void folderRequests_data()
    {
        QTest::addColumn<bool>("rename"); // else Delete
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("pick"); // the folder's place in the list; -1 leaves the first current
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("requested");

        QTest::newRow("rename Home") << true << "owner" << 1 << true << true;
        QTest::newRow("rename first folder") << true << "owner" << -1 << true << true;
        QTest::newRow("rename cancelled") << true << "owner" << 1 << false << false;
        QTest::newRow("delete Home") << false << "owner" << 1 << true << true;
        QTest::newRow("delete cancelled") << false << "owner" << -1 << false << false;
        // An account without folders still opens the picker, but accepting it sends nothing as
        // there is no folder to take. Without an account the picker does not even open.
        QTest::newRow("rename, no folders") << true << "bare" << -1 << true << false;
        QTest::newRow("delete, no folders") << false << "bare" << -1 << true << false;
        QTest::newRow("rename, no account") << true << "none" << -1 << true << false;
        QTest::newRow("delete, no account") << false << "none" << -1 << true << false;
    }

    void folderRequests()
    {
        QFETCH(bool, rename);
        QFETCH(QString, account);
        QFETCH(int, pick);
        QFETCH(bool, accept);
        QFETCH(bool, requested);

        const int id = account == QLatin1String("owner") ? m_account
            : account == QLatin1String("bare")           ? m_bareAccount
                                                         : 0;
        QStringList offered;
        int pickers = 0;
        bool parentless = true;
        // The responder holds references to this function's locals and runs while the click below
        // is in progress. It is removed before the first check, because a failing check returns at
        // once and would leave it behind.
        DialogSeam::setDialogResponder([&](QDialog* dialog) {
            auto* picker = qobject_cast<SelectCustomFolderDialog*>(dialog);
            // Another kind of dialog is rejected and not counted, so it shows up as a wrong number
            // of pickers.
            if (!picker) {
                return int(QDialog::Rejected);
            }
            ++pickers;
            // Once false this stays false; with no picker at all it stays true, which suits the
            // rows without an account.
            parentless = parentless && !picker->parentWidget();
            auto* box = picker->findChild<QComboBox*>(QStringLiteral("foldersComboBox"));
            for (int i = 0; i < box->count(); ++i) {
                offered << box->itemText(i);
            }
            if (pick >= 0) {
                box->setCurrentIndex(pick);
            }
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        });
        AccountStartPage page;
        page.updatePage(id);
        QStringList sent;
        connect(&page, &AccountStartPage::renameFolderRequested, this,
            [&](int profileId, int folderId) { sent << QStringLiteral("rename(%1,%2)").arg(profileId).arg(folderId); });
        connect(&page, &AccountStartPage::deleteFolderRequested, this,
            [&](int profileId, int folderId) { sent << QStringLiteral("delete(%1,%2)").arg(profileId).arg(folderId); });
        page.findChild<QToolButton*>(rename ? "buttonRenameFolder" : "buttonDeleteFolder")->click();
        DialogSeam::setDialogResponder({});

        const QStringList folders = account == QLatin1String("owner") ? QStringList { "Work", "Home" } : QStringList();
        QCOMPARE(pickers, account == QLatin1String("none") ? 0 : 1);
        QCOMPARE(offered, folders);
        QVERIFY(parentless);
        // qMax turns -1 into 0, the folder that is current when nothing is picked: pick 1 gives
        // Home's id, -1 gives Work's. The owner's id fits because the rows that expect a request
        // all use that account.
        const QString request = QStringLiteral("%1(%2,%3)")
                                    .arg(rename ? "rename" : "delete")
                                    .arg(m_account)
                                    .arg(m_folders.value(qMax(pick, 0)));
        QCOMPARE(sent, requested ? QStringList { request } : QStringList());
    }

    void cleanupTestCase()
    {
        m_db.reset();
        delete Manager::instance();
    }
};

// The test class is declared in this source file, so the moc output has to be included after it.
QTEST_MAIN(TestAccountStartPage)
#include "tst_accountstartpage.moc"
