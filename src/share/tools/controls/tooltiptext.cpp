#include "share/tools/controls/tooltiptext.h"

#include "share/tools/outsidetext.h"

#include <QTextDocument>

QString ToolTipText::fromPlainText(const QString& text)
{
    // Always markup ("<p>" first): an escaped text that did not look like markup would show its
    // "&amp;" as written.
    return text.isEmpty()
        ? QString()
        : Qt::convertFromPlainText(OutsideText::shownLines(text), Qt::WhiteSpaceNormal);
}
