#include "engine/manager.h"
#include "facadetestsupport.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

// The compose window as the address book opens it.
class TestSendMailForm : public QObject
{
    Q_OBJECT

private:
    Manager* m_manager = nullptr;
    int m_active = 0;
    int m_withSignature = 0;

    int addAccount(const QString& email, bool active, int signatureId)
    {
        Profile profile(email, QString(), QString(), email, false, active, signatureId, 0, 2);
        return m_manager->addProfile(&profile) ? profile.id() : 0;
    }

private slots:
    void initTestCase()
    {
        m_manager = startedManager();
        QVERIFY(m_manager);
        Signature signature(QStringLiteral("mine"), QStringLiteral("<b>Regards, Ann</b>"));
        QVERIFY(m_manager->addSignature(&signature));
        m_active = addAccount(QStringLiteral("one@example.org"), true, 0);
        m_withSignature = addAccount(QStringLiteral("two@example.org"), true, signature.id());
        QVERIFY(addAccount(QStringLiteral("off@example.org"), false, 0));
        QVERIFY(m_active && m_withSignature);
    }

    void cleanupTestCase() { delete m_manager; }

    void fillProfiles_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("signature");
        QTest::newRow("none chosen") << 0 << QString() << QString();
        QTest::newRow("account without signature") << 1 << "one@example.org" << QString();
        QTest::newRow("account with signature") << 2 << "two@example.org" << "Regards, Ann";
    }

    // Only active accounts are senders; a chosen account brings its signature for new messages.
    void fillProfiles()
    {
        QFETCH(int, which);
        QFETCH(QString, from);
        QFETCH(QString, signature);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        QVERIFY(form->isWindow());
        form->fillProfiles(which == 0 ? 0 : which == 1 ? m_active : m_withSignature);
        auto* senders = form->findChild<QComboBox*>(QStringLiteral("comboBoxFrom"));
        QCOMPARE(senders->count(), 2);
        QCOMPARE(senders->findText(QStringLiteral("off@example.org")), -1);
        QCOMPARE(senders->itemData(senders->findText(QStringLiteral("one@example.org"))).toInt(), m_active);
        QCOMPARE(senders->currentText(), from);
        const QString text = form->findChild<WysiwygEditor*>()->toPlainText();
        QCOMPARE(text.contains(QStringLiteral("Regards, Ann")), !signature.isEmpty());
    }

    void addressesFromBook()
    {
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->activateWindow();
        form->setAddressesFromBook(QStringLiteral("Ann <ann@example.org>, bob@example.org"));
        QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("lineEditTo"))->text(),
            QStringLiteral("Ann <ann@example.org>, bob@example.org"));
        QTRY_VERIFY(form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject"))->hasFocus());
    }
};

QTEST_MAIN(TestSendMailForm)
#include "tst_sendmailform.moc"
