#pragma once

#include <QString>

// Rows hold a stored file's bare name; records and callers carry its relative
// path "C0/C1/NAME" (first character, second character, name).

// The relative path of a stored-file name; empty for a text that is no such name.
QString generateRelative(const QString& name);
// The name of a relative path; empty unless the path has exactly the form above.
QString parseRelative(const QString& relativePath);
