#pragma once

#include "spellcheck/speller.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTextCodec>

// Small hunspell dictionaries written by the tests: "en_XX" in UTF-8 (with a
// plural suffix rule) and "ru_XX" in KOI8-R, an 8-bit code page.
namespace TestDictionaries {

inline const QStringList& utf8Words()
{
    static const QStringList words = { "hello/S", "world/S", "mail", "client", "cat", "spell", "straße", "café",
        "naïve", "editor", "the", "a", "is", "good", "message" };
    return words;
}

inline const QStringList& koi8Words()
{
    static const QStringList words = { "привет", "мир", "письмо", "почта", "ёж" };
    return words;
}

inline bool write(const QString& folder, const QString& code, const QByteArray& encoding, const QString& affRules,
    const QStringList& words)
{
    QTextCodec* codec = QTextCodec::codecForName(encoding);
    QFile aff(folder + QLatin1Char('/') + code + QLatin1String(".aff"));
    QFile dic(folder + QLatin1Char('/') + code + QLatin1String(".dic"));
    if (!codec || !aff.open(QIODevice::WriteOnly) || !dic.open(QIODevice::WriteOnly)) {
        return false;
    }
    aff.write(codec->fromUnicode(QStringLiteral("SET %1\nTRY %2\n%3").arg(
        QString::fromLatin1(encoding), QStringLiteral("esianrtolcdugmphbyfvkwzавеилопрстмьёжщ"), affRules)));
    dic.write(codec->fromUnicode(QString::number(words.size()) + QLatin1Char('\n') + words.join(QLatin1Char('\n'))
        + QLatin1Char('\n')));
    return true;
}

// Writes both dictionaries into the folder (made when missing).
inline bool writeAll(const QString& folder)
{
    QDir().mkpath(folder);
    return write(folder, QStringLiteral("en_XX"), "UTF-8", QStringLiteral("SFX S Y 1\nSFX S 0 s .\n"), utf8Words())
        && write(folder, QStringLiteral("ru_XX"), "KOI8-R", QString(), koi8Words());
}

// Points the speller's settings at the folder and language and reloads it, checking on.
inline void use(const QString& folder, const QString& code)
{
    {
        QSettings settings(Speller::settingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("SpellCheck/dictionaryPath"), folder);
        settings.setValue(QStringLiteral("SpellCheck/language"), code);
    }
    Speller* speller = Speller::instance();
    if (!speller->isEnabled()) {
        speller->toggleEnableSpellChecking();
    }
    speller->loadSettings();
}

} // namespace TestDictionaries
