/*
 * Turns plain text into HTML by escaping the stretch before each line break and writing a br tag
 * for the break.
 */
#include "ui/common/plaintexthtml.h"

#include "ui/common/htmlsanitizer.h"

bool isPlainTextLineBreak(ushort c)
{
    return c == '\n' || c == '\r' || c == 0x85 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString plainTextHtml(const QString& text)
{
    QString html;
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (!isPlainTextLineBreak(c)) {
            continue;
        }
        html += HtmlSanitizer::escape(text.mid(from, i - from)) + QLatin1String("<br>");
        // CR LF is one break: in "a\r\nb" the CR at 1 moves from to 3, leaving "b" for the last
        // escape.
        if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        from = i + 1;
    }
    return html + HtmlSanitizer::escape(text.mid(from));
}
