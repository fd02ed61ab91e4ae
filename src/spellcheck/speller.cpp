/*
 * Checks words with Hunspell, using one dictionary at a time plus the user's own words.
 * loadSettings works out the folder and language from the settings file, and initialize then loads
 * the dictionary, its text codec and the user's word list. Changing the language or the switch
 * writes the setting first and then runs loadSettings again. Words cross to Hunspell as bytes in
 * the dictionary's own encoding, so checks, suggestions and additions all need both m_hunspell and
 * m_codec and do nothing useful without them.
 */
#include "speller.h"

#include "share/tools/settingsfile.h"
#include "share/tools/log/logger.h"
#include "spellerpaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>

#include <hunspell.hxx>

static Log::Logger l("Speller");

namespace {
const char kGroup[] = "SpellCheck";
const char kKeyDictionaryPath[] = "dictionaryPath";
const char kKeyLanguage[] = "language";
const char kKeyEnabled[] = "enabled";
const char kUserDictionaryName[] = "userdictionary.txt";

// Built on first use; once it has been destroyed at exit, s_speller() returns null, so callers of
// instance() must check for that.
Q_GLOBAL_STATIC(Speller, s_speller)

std::string encoded(QTextCodec* codec, const QString& word)
{
    return codec->fromUnicode(word).toStdString();
}

// A language code names a file in the dictionary folder, never a path.
bool isPlainCode(const QString& code)
{
    // The code is joined to the dictionary folder: "en_US" passes, while "../en_US" is refused for
    // its slash.
    return !code.isEmpty() && !code.contains(QLatin1Char('/')) && code != QLatin1String("..")
        && code != QLatin1String(".");
}
} // namespace

Speller::Speller()
{
    // Registered by name so that a Language can travel through queued signal connections.
    qRegisterMetaType<Speller::Language>("Speller::Language");
    loadSettings();
}

Speller::~Speller() = default;

Speller* Speller::instance()
{
    return s_speller();
}

QString Speller::settingsFilePath()
{
    return dataDirPath() + QLatin1String("/spellcheck.ini");
}

QString Speller::userDictionaryPath()
{
    return defaultDictionaryPath() + QLatin1Char('/') + QLatin1String(kUserDictionaryName);
}

// Decides what is worth checking: a single character must be a letter, and a longer word needs at
// least one character that is no number. "a" and "2nd" are checked, "7" and "2024" are not.
bool Speller::isValidWord(const QString& word)
{
    if (word.isEmpty()) {
        return false;
    }
    if (word.size() == 1) {
        return word.at(0).isLetter();
    }
    for (const QChar c : word) {
        if (!c.isNumber()) {
            return true;
        }
    }
    return false;
}

bool Speller::isMisspelled(const QString& word) const
{
    // With no dictionary loaded every word passes, so a missing dictionary doesn't mark the whole
    // text.
    if (!m_hunspell || !m_codec) {
        return false;
    }
    // A word the dictionary's code page cannot hold is in no such dictionary; encoded,
    // its unknown characters would turn into "?" and match another word.
    if (!m_codec->canEncode(word)) {
        return true;
    }
    return !m_hunspell->spell(encoded(m_codec, word));
}

QStringList Speller::suggest(const QString& word) const
{
    QStringList result;
    // A word that can't be encoded is reported as misspelled by isMisspelled but gets no
    // suggestions here.
    if (!m_hunspell || !m_codec || !m_codec->canEncode(word)) {
        return result;
    }
    const std::vector<std::string> list = m_hunspell->suggest(encoded(m_codec, word));
    for (const std::string& entry : list) {
        result << m_codec->toUnicode(entry.data(), int(entry.size()));
    }
    return result;
}

// Adds the word to the loaded dictionary in memory only. initialize() discards that dictionary, so
// a word lasts beyond a reload only through the user's file. Empty words are ignored, which the
// reading loop in initialize() relies on.
void Speller::putWord(const QString& word)
{
    if (!m_hunspell || !m_codec || word.isEmpty()) {
        return;
    }
    if (!m_codec->canEncode(word) || m_hunspell->add(encoded(m_codec, word)) != 0) {
        l.warn(this) << "SpellCheck: Error while adding" << word << "word!";
    }
}

QVector<Speller::Language> Speller::availableLanguages()
{
    // A list once found is reused without another scan; an empty one is looked for again on the
    // next call.
    if (m_languages.isEmpty()) {
        m_languages = languagesIn(m_dictionaryPath);
    }
    return m_languages;
}

QVector<Speller::Language> Speller::languagesIn(const QString& folder)
{
    QVector<Language> languages;
    QDirIterator it(folder, QStringList() << QStringLiteral("*.dic"), QDir::Files);
    while (it.hasNext()) {
        const QString dicPath = it.next();
        QString affPath = dicPath;
        affPath.replace(QLatin1String(".dic"), QLatin1String(".aff"));
        // Hunspell needs the affix file beside the word list, so a .dic without its .aff is not
        // offered.
        if (!QFileInfo::exists(affPath)) {
            continue;
        }
        // baseName() ends at the first dot, so "de.dic" and "de.x.dic" both give "de"; the check
        // below keeps a code from being listed twice.
        const QString code = QFileInfo(dicPath).baseName();
        const Language language { code, nameForLanguage(code) };
        if (!languages.contains(language)) {
            languages << language;
        }
    }
    return languages;
}

// Prefers the dictionary of the exact locale, then one of the same language, then the first by
// code. For de_AT with de_CH, de_DE and en_US installed, the second loop picks de_CH.
QString Speller::defaultLanguageCode(const QString& folder)
{
    const QLocale locale;
    QVector<Language> installed = languagesIn(folder);
    // Sorted because the directory scan has no promised order; the same set of files then gives
    // the same choice.
    std::sort(installed.begin(), installed.end(), [](const Language& a, const Language& b) { return a.code < b.code; });
    for (const Language& language : qAsConst(installed)) {
        if (language.code == locale.name()) {
            return language.code;
        }
    }
    for (const Language& language : qAsConst(installed)) {
        if (QLocale(language.code).language() == locale.language()) {
            return language.code;
        }
    }
    // Checking is on from the start: some dictionary rather than none.
    return installed.isEmpty() ? locale.name() : installed.first().code;
}

void Speller::loadSettings()
{
    SettingsFile settings(settingsFilePath());
    settings.beginGroup(QLatin1String(kGroup));
    m_dictionaryPath = settings.value(QLatin1String(kKeyDictionaryPath), getDictionaryPath()).toString();
    // The fallback searches m_dictionaryPath, so the folder must be read before the language.
    m_language.code = settings.contains(QLatin1String(kKeyLanguage))
        ? settings.value(QLatin1String(kKeyLanguage)).toString()
        : defaultLanguageCode(m_dictionaryPath);
    m_language.displayName = nameForLanguage(m_language.code);
    settings.endGroup();
    // Must come before initialize(), which reads the user's words from this file.
    m_userDictionary.setFileName(userDictionaryPath());
    // While checking is off no dictionary is loaded; toggleEnableSpellChecking() comes back
    // through here when it is switched on, and the language chosen meanwhile is loaded then.
    if (m_enabled) {
        initialize();
    }
}

void Speller::initialize()
{
    // Dropped before any check, so each early return below leaves no dictionary rather than the
    // one of the former language.
    m_hunspell.reset();
    if (m_dictionaryPath.isEmpty()) {
        l.warn(this) << "SpellCheck: Cannot locate dictionary path!";
        return;
    }
    const QString base = m_dictionaryPath + QLatin1Char('/') + m_language.code;
    if (!isPlainCode(m_language.code) || !dictionaryExists(base)) {
        l.warn(this) << "SpellCheck: Dictionaries for" << base << "doesn't exists!";
        return;
    }
    m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(base + QLatin1String(".aff")).constData(),
        QFile::encodeName(base + QLatin1String(".dic")).constData());
    // Null when Qt doesn't know the encoding the dictionary names; isMisspelled, suggest and
    // putWord test for it. It has to be set before the user's words are read, since putWord
    // encodes with it.
    m_codec = QTextCodec::codecForName(m_hunspell->get_dic_encoding());

    if (m_userDictionary.exists()) {
        if (m_userDictionary.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream stream(&m_userDictionary);
            stream.setCodec("UTF-8");
            // Words are split at white space, so a line with two words adds both. The line end
            // after the last word leaves one more, empty read, which putWord ignores.
            while (!stream.atEnd()) {
                QString word;
                stream >> word;
                putWord(word);
            }
            m_userDictionary.close();
        } else {
            l.warn(this) << "SpellCheck: Cannot open" << m_userDictionary.fileName() << "for reading!";
        }
    }
    l.debug(this) << "SpellCheck: Language =" << m_language.code
                  << (m_codec ? QString::fromLatin1(m_codec->name()) : QStringLiteral("invalid text codec"));
}

void Speller::toggleEnableSpellChecking()
{
    m_enabled = !m_enabled;
    {
        // The block ends this settings object before loadSettings() opens the same file with its
        // own.
        SettingsFile settings(settingsFilePath());
        settings.setValue(QStringLiteral("%1/%2").arg(QLatin1String(kGroup), QLatin1String(kKeyEnabled)), m_enabled);
    }
    loadSettings();
}

// Only the code is stored; loadSettings() reads it back and works out the display name again. The
// signal comes last, so its receivers already find the new dictionary, or none if it could not be
// loaded.
void Speller::changeLanguage(const Language& language)
{
    {
        SettingsFile settings(settingsFilePath());
        settings.setValue(QStringLiteral("%1/%2").arg(QLatin1String(kGroup), QLatin1String(kKeyLanguage)), language.code);
    }
    loadSettings();
    emit languageChanged();
}

void Speller::addToDictionary(const QString& word)
{
    // Done before the file is touched, so the word counts in the loaded dictionary even when the
    // file can't be written.
    putWord(word);
    // The length to return to if the write fails; 0 when the file doesn't exist yet.
    const qint64 before = QFileInfo(m_userDictionary.fileName()).size();
    if (!m_userDictionary.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        l.warn(this) << "SpellCheck: Cannot open file" << m_userDictionary.fileName() << "for writing!";
        return;
    }
    const QByteArray line = word.toUtf8() + '\n';
    // write() may only fill the buffer, so flush() is needed for a full disk to show up here.
    const bool written = m_userDictionary.write(line) == line.size() && m_userDictionary.flush();
    m_userDictionary.close();
    if (!written) {
        // A cut word would join the next one: the list goes back to what it was.
        l.warn(this) << "SpellCheck: Cannot write to" << m_userDictionary.fileName();
        m_userDictionary.resize(before);
    }
}
