#pragma once

#include <QFile>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class Hunspell;
class QTextCodec;

// The one spell-checking engine of the process: the settings of spellcheck.ini,
// the hunspell dictionary of the chosen language and the user's own words. The
// web views' spell checker and the editor's spelling menu both ask it. Used on
// the GUI thread; only its creation is guarded.
class Speller : public QObject
{
    Q_OBJECT

public:
    struct Language
    {
        QString code;
        QString displayName;
        // Two dictionaries that read the same to the user are one language.
        bool operator==(const Language& other) const { return displayName == other.displayName; }
    };

    Speller();
    ~Speller() override;

    // Null once the program's statics are gone.
    static Speller* instance();

    bool isEnabled() const { return m_enabled; }
    // A dictionary is loaded: words are checked.
    bool hasDictionary() const { return m_hunspell != nullptr; }
    QString dictionaryPath() const { return m_dictionaryPath; }
    Language language() const { return m_language; }

    // Worth checking: not empty, a single character only when it is a letter, not only numerals.
    static bool isValidWord(const QString& word);
    // False while no dictionary (or no codec for its encoding) is loaded.
    bool isMisspelled(const QString& word) const;
    QStringList suggest(const QString& word) const;
    // Adds a word to the loaded dictionary, in memory only.
    void putWord(const QString& word);

    // The dictionaries of the folder, found once per run.
    QVector<Language> availableLanguages();

    void loadSettings();
    void initialize();

    // What the spelling menu changes; each goes through loadSettings().
    void toggleEnableSpellChecking();
    void changeLanguage(const Language& language);
    // The word counts as correct at once and is appended to the user's word list.
    void addToDictionary(const QString& word);

    static QString settingsFilePath();
    static QString userDictionaryPath();

signals:
    // Text checked under the previous language is to be checked again.
    void languageChanged();

private:
    static QVector<Language> languagesIn(const QString& folder);
    // Before the user chose one: the dictionary of the user's locale, else one of its
    // language, else the first installed.
    static QString defaultLanguageCode(const QString& folder);

    QString m_dictionaryPath;
    QTextCodec* m_codec = nullptr;
    bool m_enabled = true;
    std::unique_ptr<Hunspell> m_hunspell;
    QFile m_userDictionary;
    Language m_language;
    QVector<Language> m_languages;
};

Q_DECLARE_METATYPE(Speller::Language)
