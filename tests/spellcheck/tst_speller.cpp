/*
 * Tests Speller against small dictionaries written to a temporary folder: which words it checks,
 * what it suggests, how it keeps the user's own words, and how it picks folder and language from
 * settings, environment and locale. Most tests share Speller::instance(), whose state carries
 * over, so init() resets the user list and the language before each row. Tests of what happens at
 * start-up build a Speller of their own instead. The last test compares the results with those of
 * the hunspell command.
 */
#include "filesizelimit.h"
#include "logcapture.h"
#include "spellcheck/speller.h"
#include "spellcheck/spellerpaths.h"
#include "testdictionaries.h"
#include "testfiles.h"

#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QtTest>

class TestSpeller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void validWords_data();
    void validWords();
    void checksAndSuggestions_data();
    void checksAndSuggestions();
    void userWordsAcceptedAtOnceAndKept();
    void cutWordLeavesTheListAsItWas();
    void missingDictionaryFlagsNothing_data();
    void missingDictionaryFlagsNothing();
    void settingsAndFolders();
    void firstUseLanguage_data();
    void firstUseLanguage();
    void languagesFoundOnceAndMerged();
    void hunspellCommandReportsTheSameWords_data();
    void hunspellCommandReportsTheSameWords();

private:
    QString m_dicts;
};

namespace {
// The words of a text our speller reports, found as the web views' checker walks a text.
QStringList misspelledWords(const QString& text)
{
    QStringList words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // The loop begins with the boundary after position 0, so a word at the very start of the text
    // needs this initial value.
    int start = 0;
    while (finder.toNextBoundary() >= 0) {
        const int position = finder.position();
        // The end is handled before the start because one position can be both; moving start first
        // would lose the word that ends there.
        if (finder.boundaryReasons().testFlag(QTextBoundaryFinder::EndOfItem)) {
            const QString word = text.mid(start, position - start);
            if (Speller::isValidWord(word) && Speller::instance()->isMisspelled(word)) {
                words << word;
            }
        }
        if (finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem)) {
            start = position;
        }
    }
    return words;
}
} // namespace

void TestSpeller::initTestCase()
{
    // The folder has to be called "dics": the row "../dics/en_XX" in
    // missingDictionaryFlagsNothing_data() leads back to a real dictionary through that name.
    m_dicts = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1String("/dics");
    QVERIFY(TestDictionaries::writeAll(m_dicts));
}

void TestSpeller::init()
{
    // Removed before the dictionary is selected, since selecting one also takes in the words of
    // this list, as userWordsAcceptedAtOnceAndKept() shows.
    QFile::remove(Speller::userDictionaryPath());
    TestDictionaries::use(m_dicts, QStringLiteral("en_XX"));
}

// The rows fix two rules: a single character counts only when it is a letter, and a longer word is
// refused when it is all digits, of whatever script. "3rd" and even "--" therefore pass.
void TestSpeller::validWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("one letter") << "a" << true;
    QTest::newRow("one cyrillic letter") << "ж" << true;
    QTest::newRow("one digit") << "7" << false;
    QTest::newRow("one sign") << "-" << false;
    QTest::newRow("numerals") << "2026" << false;
    QTest::newRow("arabic-indic numerals") << "١٢" << false;
    QTest::newRow("letters and digits") << "3rd" << true;
    QTest::newRow("two signs") << "--" << true;
}

void TestSpeller::validWords()
{
    QFETCH(QString, word);
    QFETCH(bool, valid);
    QCOMPARE(Speller::isValidWord(word), valid);
}

void TestSpeller::checksAndSuggestions_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("misspelled");
    QTest::addColumn<QString>("suggestion");
    QTest::newRow("utf-8 known") << "en_XX" << "hello" << false << QString();
    QTest::newRow("utf-8 suffix") << "en_XX" << "worlds" << false << QString();
    QTest::newRow("utf-8 non-ascii") << "en_XX" << "straße" << false << QString();
    QTest::newRow("utf-8 typo") << "en_XX" << "helo" << true << "hello";
    QTest::newRow("utf-8 typo in non-ascii") << "en_XX" << "cafe" << true << "café";
    QTest::newRow("utf-8 unknown") << "en_XX" << "zzzzqx" << true << QString();
    QTest::newRow("8-bit known") << "ru_XX" << "письмо" << false << QString();
    QTest::newRow("8-bit yo") << "ru_XX" << "ёж" << false << QString();
    QTest::newRow("8-bit typo") << "ru_XX" << "пивет" << true << "привет";
    // "hello" can be written in the 8-bit code page, so it is looked up like other words and
    // flagged because the dictionary lacks it.
    QTest::newRow("8-bit foreign letters") << "ru_XX" << "hello" << true << QString();
}

void TestSpeller::checksAndSuggestions()
{
    QFETCH(QString, language);
    QFETCH(QString, word);
    QFETCH(bool, misspelled);
    QFETCH(QString, suggestion);
    TestDictionaries::use(m_dicts, language);
    Speller* speller = Speller::instance();
    QCOMPARE(speller->isMisspelled(word), misspelled);
    const QStringList suggestions = speller->suggest(word);
    // An empty suggestion in a row sets no demand on the content of the list; it does not mean
    // that the list must be empty.
    if (!suggestion.isEmpty()) {
        QVERIFY2(suggestions.contains(suggestion), qPrintable(suggestions.join(',')));
    }
    // Holds for each row, misspelled or not: a list of suggestions has at most 15 entries.
    QVERIFY(suggestions.size() <= 15);
}

void TestSpeller::userWordsAcceptedAtOnceAndKept()
{
    Speller* speller = Speller::instance();
    // Makes sure that the word is unknown beforehand, or its acceptance below would prove nothing.
    QVERIFY(speller->isMisspelled(QStringLiteral("Brevant")));
    speller->addToDictionary(QStringLiteral("Brevant"));
    QVERIFY(!speller->isMisspelled(QStringLiteral("Brevant")));
    QCOMPARE(readFile(Speller::userDictionaryPath()), QByteArray("Brevant\n"));

    // The list is read back as blank-separated words, in UTF-8, also for an 8-bit dictionary.
    QVERIFY(writeFile(Speller::userDictionaryPath(), QByteArray("кот пёс\n\n"), QIODevice::Append));
    TestDictionaries::use(m_dicts, QStringLiteral("ru_XX"));
    QVERIFY(!speller->isMisspelled(QStringLiteral("кот")));
    QVERIFY(!speller->isMisspelled(QStringLiteral("пёс")));
    speller->addToDictionary(QStringLiteral("дом"));
    QVERIFY(!speller->isMisspelled(QStringLiteral("дом")));
    // The new word is appended and the rest stays byte for byte, the empty line included; the file
    // is not rewritten in a tidier form.
    QCOMPARE(QString::fromUtf8(readFile(Speller::userDictionaryPath())),
        QStringLiteral("Brevant\nкот пёс\n\nдом\n"));

    // A word the dictionary's code page cannot hold is never taken for another word.
    speller->addToDictionary(QStringLiteral("日本"));
    QVERIFY(speller->isMisspelled(QStringLiteral("??")));
    QVERIFY(speller->isMisspelled(QStringLiteral("日本")));
    QVERIFY(speller->suggest(QStringLiteral("日本")).isEmpty());
}

// A word the disk has no room for is not left half-written, where it would join the next one.
void TestSpeller::cutWordLeavesTheListAsItWas()
{
    Speller* speller = Speller::instance();
    QVERIFY(writeFile(Speller::userDictionaryPath(), "one\n"));
    {
        // The list holds 4 bytes and may grow to 7, so only "abc" of the 9 bytes of "abcdefgh" and
        // its line end would fit. Left in place, these would make the next word "abcnext". The
        // limit ends with the block, before "next" is added.
        FileSizeLimit full(7);
        speller->addToDictionary(QStringLiteral("abcdefgh"));
    }
    QCOMPARE(readFile(Speller::userDictionaryPath()), QByteArray("one\n"));
    speller->addToDictionary(QStringLiteral("next"));
    QCOMPARE(readFile(Speller::userDictionaryPath()), QByteArray("one\nnext\n"));
}

void TestSpeller::missingDictionaryFlagsNothing_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("folder");
    QTest::newRow("no such language") << "de_DE" << QString();
    QTest::newRow("no such folder") << "en_XX" << "/nonexistent/dics";
    // Joined to the folder, this code would reach the existing en_XX files; it has to be refused
    // all the same.
    QTest::newRow("code that is a path") << "../dics/en_XX" << QString();
    // The word list xx_XX.dic is written by the test itself; without an .aff file beside it, it
    // does not count as a dictionary.
    QTest::newRow("only the word list") << "xx_XX" << QString();
}

void TestSpeller::missingDictionaryFlagsNothing()
{
    QFETCH(QString, language);
    QFETCH(QString, folder);
    QVERIFY(writeFile(m_dicts + QLatin1String("/xx_XX.dic"), "1\nword\n"));
    // Capturing starts before the language is selected, so a warning given while loading is
    // counted too.
    LogCapture log;
    TestDictionaries::use(folder.isEmpty() ? m_dicts : folder, language);
    Speller* speller = Speller::instance();
    QVERIFY(!speller->isMisspelled(QStringLiteral("zzzzqx")));
    QVERIFY(speller->suggest(QStringLiteral("helo")).isEmpty());
    // Adding a word has to be harmless as well when there is no dictionary to put it in.
    speller->putWord(QStringLiteral("word"));
    // One warning for the missing dictionary, not one for each call that finds none.
    QCOMPARE(log.linesWithAny({ QStringLiteral("doesn't exists!") }).size(), 1);
    // The folder is shared with the other tests, so the lone word list must not stay behind.
    QFile::remove(m_dicts + QLatin1String("/xx_XX.dic"));
}

void TestSpeller::settingsAndFolders()
{
    // A stored folder or language would take precedence over the environment and the locale tested
    // below.
    QFile::remove(Speller::settingsFilePath());
    QVERIFY(Speller::settingsFilePath().endsWith(QLatin1String("/BrevantMailClient/spellcheck.ini")));
    QVERIFY(defaultDictionaryPath().endsWith(QLatin1String("/BrevantMailClient/dics")));
    QVERIFY(Speller::userDictionaryPath().startsWith(defaultDictionaryPath() + QLatin1Char('/')));
    QCOMPARE(nameForLanguage(QStringLiteral("en_US")), QStringLiteral("English / United States"));

    Speller* speller = Speller::instance();
    // The blanks around the path have to be trimmed, and the speller adds the closing slash
    // itself.
    qputenv("DICPATH", (QLatin1String("  ") + m_dicts + QLatin1String(" ")).toLocal8Bit());
    // Set before loadSettings(), which falls back on the locale when no language is stored; German
    // is chosen because the folder has no dictionary for it.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    speller->loadSettings();
    QLocale::setDefault(QLocale::system());
    QCOMPARE(speller->dictionaryPath(), m_dicts + QLatin1Char('/'));
    // No language chosen and no dictionary of the locale's: the first installed one.
    QCOMPARE(speller->language().code, QStringLiteral("en_XX"));
    // A value of blanks only counts as unset, so the default folder applies.
    qputenv("DICPATH", "  ");
    speller->loadSettings();
    QCOMPARE(speller->dictionaryPath(), defaultDictionaryPath());
    qunsetenv("DICPATH");

    // The settings file wins over DICPATH; a language change is stored and loaded at once.
    TestDictionaries::use(m_dicts, QStringLiteral("en_XX"));
    speller->changeLanguage({ QStringLiteral("ru_XX"), nameForLanguage(QStringLiteral("ru_XX")) });
    QSettings settings(Speller::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("SpellCheck/language")).toString(), QStringLiteral("ru_XX"));
    QVERIFY(!speller->isMisspelled(QStringLiteral("мир")));

    // Switching off is stored, but each run starts with checking on.
    speller->toggleEnableSpellChecking();
    QVERIFY(!speller->isEnabled());
    // Takes in what the speller has written to the file through its own settings object.
    settings.sync();
    QCOMPARE(settings.value(QStringLiteral("SpellCheck/enabled")).toBool(), false);
    // A second object plays the part of the next run: it starts with checking on although the file
    // says off.
    Speller fresh;
    QVERIFY(fresh.isEnabled());
    // The shared speller has to be on again for the tests that follow.
    speller->toggleEnableSpellChecking();
    QVERIFY(speller->isEnabled());
}

// The folder holds en_CA, en_GB and ru_XX. A saved choice goes first, then the locale's exact
// code, then a dictionary of the same language (en_AU gets en_CA), and at last the first one in
// the list (de_DE gets en_CA too).
void TestSpeller::firstUseLanguage_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("word");
    QTest::newRow("the locale's own") << QString() << "en_GB"
                                      << "en_GB"
                                      << "hello";
    QTest::newRow("the locale's language") << QString() << "en_AU"
                                           << "en_CA"
                                           << "hello";
    QTest::newRow("another language's locale") << QString() << "ru_RU"
                                               << "ru_XX" << QStringLiteral("мир");
    QTest::newRow("none of the locale's language: the first") << QString() << "de_DE"
                                                              << "en_CA"
                                                              << "hello";
    QTest::newRow("chosen before") << "ru_XX"
                                   << "en_GB"
                                   << "ru_XX" << QStringLiteral("мир");
}

// Checking is on from the start, so a first run picks a dictionary the user is likely to write in.
void TestSpeller::firstUseLanguage()
{
    QFETCH(QString, saved);
    QFETCH(QString, locale);
    QFETCH(QString, chosen);
    QFETCH(QString, word);
    QTemporaryDir dir;
    // Affix rules for hunspell: a word with the flag S may take an "s" whatever its ending, with
    // nothing stripped, as in "world" and "worlds".
    const QString rules = QStringLiteral("SFX S Y 1\nSFX S 0 s .\n");
    // en_GB is written first, yet the rows expect en_CA as the first dictionary, so the order of
    // writing does not decide.
    for (const QString& code : { QStringLiteral("en_GB"), QStringLiteral("en_CA") }) {
        QVERIFY(TestDictionaries::write(dir.path(), code, "UTF-8", rules, TestDictionaries::utf8Words()));
    }
    QVERIFY(TestDictionaries::write(
        dir.path(), QStringLiteral("ru_XX"), "KOI8-R", QString(), TestDictionaries::koi8Words()));
    {
        // The block ends the life of the settings object, which writes its changes to the file
        // before the Speller below reads it.
        QSettings settings(Speller::settingsFilePath(), QSettings::IniFormat);
        // Drops what earlier tests stored; a language left there would count as chosen before.
        settings.remove(QStringLiteral("SpellCheck"));
        settings.setValue(QStringLiteral("SpellCheck/dictionaryPath"), dir.path());
        if (!saved.isEmpty()) {
            settings.setValue(QStringLiteral("SpellCheck/language"), saved);
        }
    }
    // The locale matters only while the Speller is constructed, so the system's is put back right
    // after.
    QLocale::setDefault(QLocale(locale));
    Speller speller;
    QLocale::setDefault(QLocale::system());
    QCOMPARE(speller.language().code, chosen);
    QVERIFY(speller.availableLanguages().contains(speller.language()));
    // The word is in the expected dictionary and not in one of the other language, so this shows
    // that the dictionary was loaded and not just named.
    QVERIFY(!speller.isMisspelled(word));
    // Without a dictionary nothing is flagged, and the line above would pass by itself; this one
    // rules that out.
    QVERIFY(speller.isMisspelled(QStringLiteral("zzzzqx")));
}

void TestSpeller::languagesFoundOnceAndMerged()
{
    // en_XX and en_XX.old name the same language: it is listed once.
    QTemporaryDir dir;
    QVERIFY(TestDictionaries::writeAll(dir.path()));
    QVERIFY(QFile::copy(dir.path() + "/en_XX.dic", dir.path() + "/en_XX.old.dic"));
    QVERIFY(QFile::copy(dir.path() + "/en_XX.aff", dir.path() + "/en_XX.old.aff"));
    QVERIFY(writeFile(dir.path() + "/fr_FR.dic", "1\nmot\n")); // no affix file
    TestDictionaries::use(dir.path(), QStringLiteral("en_XX"));
    // A new object, because the shared one may already hold the list of another folder; use()
    // comes first so that this one finds the right folder.
    Speller speller;
    QStringList codes;
    for (const Speller::Language& language : speller.availableLanguages()) {
        codes << language.code;
    }
    // Sorted here, so the test does not depend on the order in which languages are listed.
    codes.sort();
    QCOMPARE(codes, QStringList({ "en_XX", "ru_XX" }));
    // Found once per run: a dictionary added later is not listed.
    QVERIFY(QFile::copy(dir.path() + "/en_XX.dic", dir.path() + "/de_DE.dic"));
    QVERIFY(QFile::copy(dir.path() + "/en_XX.aff", dir.path() + "/de_DE.aff"));
    // de_DE is complete with both files, so only the list kept from the first call explains that
    // there are still two.
    QCOMPARE(speller.availableLanguages().size(), 2);
}

void TestSpeller::hunspellCommandReportsTheSameWords_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8") << "en_XX" << QByteArray("UTF-8")
                           << "Hello wrld, the mail clent is good. A naïve cafe, straße and strase; 42 x!";
    QTest::newRow("utf-8 suffixes") << "en_XX" << QByteArray("UTF-8") << "worlds hellos mails cats spell spells";
    QTest::newRow("8-bit") << "ru_XX" << QByteArray("KOI8-R") << "Привет, мир! Пишу письмо по почте: ёж и еж.";
}

void TestSpeller::hunspellCommandReportsTheSameWords()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);
    if (QStandardPaths::findExecutable(QStringLiteral("hunspell")).isEmpty()) {
        QSKIP("the hunspell command is not installed (scripts/install-deps.sh)");
    }
    TestDictionaries::use(m_dicts, language);
    QProcess hunspell;
    // The dictionary is given as a path without extension, -i names the encoding of the text, and
    // -l prints only the misspelled words, one on a line.
    hunspell.start(QStringLiteral("hunspell"),
        { QStringLiteral("-d"), m_dicts + QLatin1Char('/') + language, QStringLiteral("-i"), QString::fromLatin1(encoding),
            QStringLiteral("-l") });
    QVERIFY(hunspell.waitForStarted());
    hunspell.write(QTextCodec::codecForName(encoding)->fromUnicode(text) + '\n');
    // Ends the command's input; otherwise it would go on waiting for text and never finish.
    hunspell.closeWriteChannel();
    QVERIFY(hunspell.waitForFinished());
    const QStringList reference = QTextCodec::codecForName(encoding)
                                      ->toUnicode(hunspell.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With no words reported, by a text without errors or a command that failed, the comparison
    // would say little.
    QVERIFY(!reference.isEmpty());
    // Order and repetitions have to agree too, not just the set of words.
    QCOMPARE(misspelledWords(text), reference);
}

// No widgets or windows are used here, so the tests run on a plain QCoreApplication without a
// display.
QTEST_GUILESS_MAIN(TestSpeller)
#include "tst_speller.moc"
