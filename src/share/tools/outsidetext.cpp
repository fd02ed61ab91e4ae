#include "share/tools/outsidetext.h"

#include <QTextBoundaryFinder>

const QChar OutsideText::kCutMark(0x2026);

bool OutsideText::isDirectionControl(ushort c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

bool OutsideText::isLineBreak(ushort c)
{
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QString OutsideText::shown(const QString& text, int maxLength)
{
    return shown(text, maxLength, false);
}

QString OutsideText::shownLines(const QString& text, int maxLength)
{
    return shown(text, maxLength, true);
}

QString OutsideText::cut(const QString& text, int maxLength)
{
    if (text.size() <= maxLength) {
        return text;
    }
    if (maxLength <= 0) {
        return QString();
    }
    // Whether a boundary falls before the unit at maxLength depends on what comes before it and
    // on the character it starts (two units at most): nothing after is read.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData(), qMin(text.size(), maxLength + 2));
    graphemes.setPosition(maxLength);
    int kept = maxLength;
    if (!graphemes.isAtBoundary()) {
        kept = graphemes.toPreviousBoundary();
        // One character longer than the whole cut (a letter under a thousand accents) is cut
        // between its code points, never inside a pair.
        if (kept <= 0) {
            kept = maxLength;
            if (text.at(kept - 1).isHighSurrogate() && text.at(kept).isLowSurrogate()) {
                --kept;
            }
        }
    }
    return text.left(kept);
}

QString OutsideText::shown(const QString& text, int maxLength, bool breaksKept)
{
    QString result = text.size() > maxLength && maxLength > 0 ? cut(text, maxLength - 1) + kCutMark : text;
    // Only a text that holds one is copied.
    for (int i = 0; i < result.size(); ++i) {
        const ushort c = result.at(i).unicode();
        if (isDirectionControl(c)) {
            result[i] = QChar::ReplacementCharacter;
        } else if (!breaksKept && isLineBreak(c)) {
            result[i] = QLatin1Char(' ');
        }
    }
    return result;
}
