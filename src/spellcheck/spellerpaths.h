#pragma once

#include <QString>

// Folders and names of the spell checker. Paths here carry no trailing slash,
// except a dictionary folder taken from DICPATH.
QString dataDirPath();
QString defaultDictionaryPath();
// DICPATH (trimmed, with a trailing "/") when set and not blank, else the default folder.
QString getDictionaryPath();
// True when both base + ".dic" and base + ".aff" are files.
bool dictionaryExists(const QString& base);
// "English / United States" for "en_US"; the language alone when the code names no country.
QString nameForLanguage(const QString& code);
