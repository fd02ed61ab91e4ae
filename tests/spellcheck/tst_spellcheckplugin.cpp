/*
 * Exercises the spell checker plugin for QtWebKit at three levels: SpellCheck called directly, the
 * extension objects the plugin creates, and a web view that has to find the plugin by itself.
 * Ranges are compared with fixed rows, guesses and the on/off state with the process-wide Speller.
 * The dictionaries are written once, and en_XX is selected again before each test row, so no row
 * depends on the language another one left. Speller::instance() outlives the single tests, so a
 * test that switches it off has to switch it on again.
 */
#include "spellcheck/plugin/qtwebkitplugin.h"
#include "spellcheck/plugin/spellcheck.h"
#include "spellcheck/speller.h"
#include "testdictionaries.h"
#include "trywait.h"
#include "underlinepixels.h"

#include <QImage>
#include <QPluginLoader>
#include <QStandardPaths>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtPlugin>
#include <QtTest>

#include <memory>

// Puts the plugin among QPluginLoader::staticInstances(), where staticSpellChecker() looks for it.
Q_IMPORT_PLUGIN(QtWebKitPlugin)

class TestSpellCheckPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void ranges_data();
    void ranges();
    void nullOutputsTolerated();
    void extensions_data();
    void extensions();
    void guessesAndFixedAnswers();
    void webKitTakesTheStaticPlugin();

private:
    QString m_dicts;
};

namespace {
// The caller owns the returned object. It is null when no static instance is a
// QWebKitPlatformPlugin, so check it before use.
QWebSpellChecker* staticSpellChecker()
{
    for (QObject* instance : QPluginLoader::staticInstances()) {
        if (auto* plugin = qobject_cast<QWebKitPlatformPlugin*>(instance)) {
            return static_cast<QWebSpellChecker*>(plugin->createExtension(QWebKitPlatformPlugin::SpellChecker));
        }
    }
    return nullptr;
}

} // namespace

void TestSpellCheckPlugin::initTestCase()
{
    m_dicts = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1String("/dics");
    QVERIFY(TestDictionaries::writeAll(m_dicts));
}

void TestSpellCheckPlugin::init()
{
    TestDictionaries::use(m_dicts, QStringLiteral("en_XX"));
}

void TestSpellCheckPlugin::ranges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << "" << -1 << 0;
    QTest::newRow("blanks and punctuation") << "  ,. ;" << -1 << 0;
    QTest::newRow("correct") << "hello world" << -1 << 0;
    // One range covers everything from the first misspelled word to the end of the last: 4
    // letters, a blank and 4 letters give 0 and 9.
    QTest::newRow("two misspelled") << "abcd efgh" << 0 << 9;
    QTest::newRow("misspelled then correct") << "abcd hello" << 0 << 4;
    QTest::newRow("correct then misspelled") << "hello abcd" << 6 << 4;
    QTest::newRow("correct word inside the range") << "abcd cat efgh" << 0 << 13;
    QTest::newRow("fragment as webkit sends it") << " helo." << 1 << 4;
    QTest::newRow("numerals never") << "1234 2026" << -1 << 0;
    QTest::newRow("single letter checked") << "hello q" << 6 << 1;
    QTest::newRow("single sign not checked") << "hello - cat" << -1 << 0;
    // Lengths count QString characters, not UTF-8 bytes: "caffé" is 5 although it takes 6 bytes.
    // The known "straße" does not extend the range.
    QTest::newRow("non-ascii word") << "caffé straße" << 0 << 5;
}

void TestSpellCheckPlugin::ranges()
{
    QFETCH(QString, text);
    QFETCH(int, location);
    QFETCH(int, length);
    SpellCheck checker;
    // No row expects 99, so a checker that leaves an output unwritten fails, also where -1 and 0
    // are due.
    int foundLocation = 99;
    int foundLength = 99;
    checker.checkSpellingOfString(text, &foundLocation, &foundLength);
    QCOMPARE(foundLocation, location);
    QCOMPARE(foundLength, length);
}

void TestSpellCheckPlugin::nullOutputsTolerated()
{
    SpellCheck checker;
    int value = 7;
    // The word is misspelled, so there is a range (0, 4) to report; with either pointer null, the
    // other output must stay at 7 as well.
    checker.checkSpellingOfString(QStringLiteral("abcd"), nullptr, &value);
    checker.checkSpellingOfString(QStringLiteral("abcd"), &value, nullptr);
    QCOMPARE(value, 7);
}

void TestSpellCheckPlugin::extensions_data()
{
    QTest::addColumn<int>("extension");
    for (int extension = 0; extension <= 6; ++extension) {
        QTest::addRow("%d", extension) << extension;
    }
}

void TestSpellCheckPlugin::extensions()
{
    QFETCH(int, extension);
    QtWebKitPlugin plugin;
    const auto code = QWebKitPlatformPlugin::Extension(extension);
    const bool spellChecker = extension == 5;
    QCOMPARE(plugin.supportsExtension(code), spellChecker);
    std::unique_ptr<QObject> created(plugin.createExtension(code));
    QCOMPARE(created != nullptr, spellChecker);
    // qobject_cast of a null pointer is null, so this line holds for the codes that create nothing
    // too.
    QCOMPARE(qobject_cast<QWebSpellChecker*>(created.get()) != nullptr, spellChecker);
}

void TestSpellCheckPlugin::guessesAndFixedAnswers()
{
    std::unique_ptr<QWebSpellChecker> checker(staticSpellChecker());
    QVERIFY(checker);
    // The stale entry shows that the list is replaced, not appended to.
    QStringList guesses { QStringLiteral("old") };
    checker->guessesForWord(QStringLiteral("helo"), QStringLiteral("a helo there"), guesses);
    QCOMPARE(guesses, Speller::instance()->suggest(QStringLiteral("helo")));
    QVERIFY(guesses.contains(QStringLiteral("hello")));
    QVERIFY(checker->autoCorrectSuggestionForMisspelledWord(QStringLiteral("helo")).isNull());
    QVERIFY(checker->isGrammarCheckingEnabled());
    QList<QWebSpellChecker::GrammarDetail> details;
    // 3 and 4 are arbitrary marks: the grammar check has to leave both outputs as they were.
    int location = 3;
    int length = 4;
    checker->checkGrammarOfString(QStringLiteral("helo wrld"), details, &location, &length);
    QVERIFY(details.isEmpty());
    QCOMPARE(location, 3);
    QCOMPARE(length, 4);

    QVERIFY(checker->isContinousSpellCheckingEnabled());
    checker->toggleContinousSpellChecking(); // the switch is the speller's alone
    checker->learnWord(QStringLiteral("helo"));
    // Neither call above may have reached the speller: it is still on, and "helo" has not become a
    // known word.
    QVERIFY(Speller::instance()->isEnabled());
    QVERIFY(Speller::instance()->isMisspelled(QStringLiteral("helo")));
    Speller::instance()->toggleEnableSpellChecking();
    QVERIFY(!checker->isContinousSpellCheckingEnabled());
    Speller::instance()->toggleEnableSpellChecking();
}

// The plugin linked statically is what QtWebKit asks: typed misspelled words get
// its red underline, correct ones none.
void TestSpellCheckPlugin::webKitTakesTheStaticPlugin()
{
    QWebView view;
    view.resize(400, 120);
    view.setHtml(QStringLiteral("<body contenteditable=true style='font-size:20px'></body>"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.body.focus()"));
    QTest::keyClicks(&view, QStringLiteral("hello world "));
    // Proves that the keys reached the page; without it, zero red pixels could just mean that
    // nothing was typed.
    QVERIFY(view.page()->mainFrame()->toPlainText().startsWith(QLatin1String("hello world")));
    QCOMPARE(underlinePixels(&view), 0);
    QTest::keyClicks(&view, QStringLiteral("wrld "));
    // Polled, since the underline need not be painted by the time the key clicks return.
    QTRY_VERIFY(underlinePixels(&view) > 10);
}

QTEST_MAIN(TestSpellCheckPlugin)
#include "tst_spellcheckplugin.moc"
