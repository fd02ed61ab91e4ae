/*
 * Works out where the spell checker finds its files and what a language is called, from the
 * program's folders and the DICPATH variable, keeping no state between calls.
 */
#include "spellerpaths.h"

#include "utils.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {
QString withoutTrailingSlash(QString path)
{
    // The size test keeps a lone "/" whole, while "/a//" becomes "/a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}
} // namespace

QString dataDirPath()
{
    // brevantDataDirPath() is the "data" folder; the settings file lies one level up.
    QString data = withoutTrailingSlash(brevantDataDirPath());
    // "/x/data/" has lost its last slash by now, so the cut gives "/x"; with the slash still there
    // it would give "/x/data".
    return data.left(data.lastIndexOf(QLatin1Char('/')));
}

QString defaultDictionaryPath()
{
    return withoutTrailingSlash(dictionariesDirPath());
}

QString getDictionaryPath()
{
    QString path = QFile::decodeName(qgetenv("DICPATH")).trimmed();
    if (path.isEmpty()) {
        return defaultDictionaryPath();
    }
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path;
}

bool dictionaryExists(const QString& base)
{
    return QFileInfo(base + QLatin1String(".dic")).isFile() && QFileInfo(base + QLatin1String(".aff")).isFile();
}

QString nameForLanguage(const QString& code)
{
    const QLocale locale(code);
    QString name = QLocale::languageToString(locale.language());
    if (locale.country() != QLocale::AnyCountry) {
        name += QLatin1String(" / ") + QLocale::countryToString(locale.country());
    }
    return name;
}
