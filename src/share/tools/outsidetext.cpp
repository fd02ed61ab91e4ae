#include "share/tools/outsidetext.h"

const QChar OutsideText::kCutMark(0x2026);

bool OutsideText::isDirectionControl(ushort c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

QString OutsideText::shown(const QString& text, int maxLength)
{
    QString result;
    if (text.size() > maxLength && maxLength > 0) {
        int kept = maxLength - 1;
        if (kept > 0 && text.at(kept - 1).isHighSurrogate()) {
            --kept;
        }
        result = text.left(kept) + kCutMark;
    } else {
        result = text;
    }
    // Only a text that holds one is copied.
    for (int i = 0; i < result.size(); ++i) {
        if (isDirectionControl(result.at(i).unicode())) {
            result[i] = QChar::ReplacementCharacter;
        }
    }
    return result;
}
