#pragma once

#include <QString>

// Plain text as HTML that shows it as written: escaped, and each line or paragraph separator a line
// break (LF, CR LF, a lone CR, U+2028, U+2029 and U+0085), which HTML would otherwise show as a
// blank or nothing at all.
QString plainTextHtml(const QString& text);
// Whether the character ends a line of plain text: LF, CR, U+2028, U+2029 or U+0085.
bool isPlainTextLineBreak(ushort c);
