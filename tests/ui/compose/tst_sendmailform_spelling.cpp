#include "../../spellcheck/testdictionaries.h"
#include "../../spellcheck/underlinepixels.h"
#include "composefixture.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"
#include "virtualdesktop.h"

#include <QTemporaryDir>
#include <QWebView>
#include <QtPlugin>
#include <QtTest>

// Underlines come from the spell checker the web views load.
Q_IMPORT_PLUGIN(QtWebKitPlugin)

namespace {
// Only a failing run waits this long.
const int kTimeoutMs = 60000;
// The page marks the word the caret left on a turn of its own, after the walk's end.
const int kMarkTimeoutMs = 10000;
} // namespace

// Text put into the compose window is spell-checked as the window shows on a desktop: under a
// window manager, which maps the window and then gives it the focus.
class TestSendMailFormSpelling : public QObject
{
    Q_OBJECT

private:
    ComposeFixture m_fixture;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_fixture.start());
        const QString dictionaries = m_dir.path() + QLatin1String("/dics");
        QVERIFY(QDir().mkpath(dictionaries));
        QVERIFY(TestDictionaries::write(dictionaries, QStringLiteral("en_XX"), "UTF-8", QString(),
            { "please", "find", "the", "report", "attached", "answer", "is", "received" }));
        TestDictionaries::use(dictionaries, QStringLiteral("en_XX"));
    }

    void cleanupTestCase() { m_fixture.stop(); }

    // Once the window shows, every misspelt word has its line, the first one too, with no click;
    // the words spelt right have none; the focus stays where the window put it.
    void loadedTextUnderlined_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("reply"); // quoted in a reply, else reopened
        QTest::newRow("reopened draft") << int(Drafts) << false;
        QTest::newRow("reopened Outbox message") << int(Outbox) << false;
        QTest::newRow("quoted in a reply") << int(Inbox) << true;
    }

    void loadedTextUnderlined()
    {
        QFETCH(int, type);
        QFETCH(bool, reply);
        const int id = m_fixture.addHtml(
            static_cast<EmailType>(type), QStringLiteral("<p>Plese find the reprot attachd. Teh anwser is recieved.</p>"));
        QVERIFY(id);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        auto* editor = form->findChild<WysiwygEditor*>();
        QSignalSpy checked(editor, &WysiwygEditor::spellingRechecked);
        if (reply) {
            form->setMessage(id, SendMailForm::Reply);
        } else {
            form->setMessage(id);
        }
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form, kTimeoutMs));
        QWidget* focused = form->focusWidget();
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), kTimeoutMs);
        for (const char* word : { "Plese", "reprot", "attachd", "Teh", "anwser", "recieved" }) {
            QTRY_VERIFY2_WITH_TIMEOUT(isUnderlined(editor->webView(), QLatin1String(word)), word, kMarkTimeoutMs);
        }
        for (const char* word : { "find", "the", "is" }) {
            QVERIFY2(!isUnderlined(editor->webView(), QLatin1String(word)), word);
        }
        QCOMPARE(form->focusWidget(), focused);
    }
};

BREVANT_DESKTOP_TEST_MAIN(TestSendMailFormSpelling)
#include "tst_sendmailform_spelling.moc"
