#include "ui/common/messageexcerpt.h"

#include "mime/htmltext.h"
#include "share/tools/outsidetext.h"

namespace {
const int kExcerptLength = 200;
} // namespace

QString messageExcerpt(const QString& html, const QString& text)
{
    // The HTML is read whole: which blank ends a tag's name is the reader's to decide, so
    // collapsing blanks first would show words the view hides, or hide words it shows.
    const QString plain = html.isEmpty() ? text : HtmlText::plainText(html);
    return OutsideText::shown(OutsideText::cut(plain.simplified(), kExcerptLength));
}
