/*
 * Builds the HTML header of a message as one string, for a text document to show. html() writes
 * the optional importance line and then a table, in which row() shortens and escapes each value
 * and label() supplies the translated captions. Nothing is kept between calls; the one side effect
 * is the icon image added to the given document.
 */
#include "ui/compose/messageheader.h"

#include "share/tools/outsidetext.h"
#include "ui/common/htmlsanitizer.h"

#include <QCoreApplication>
#include <QImage>
#include <QTextDocument>
#include <QUrl>

namespace {
const char kResourcePrefixOfImages[] = ":/res/images/";
const char kResourceIconImportanceHigh[] = "importance-high.png";
const char kResourceIconImportanceLow[] = "importance-low.png";

// Labels are translated where both windows had them.
QString label(const char* text)
{
    // The text is itself the lookup key in this context, and comes back unchanged when no
    // translation is found.
    return QCoreApplication::translate("MainWindow", text);
}

// The value as outside words are shown: a sender's name or subject one line of them, the
// recipients (which wrap) a screen.
QString row(const QString& name, const QString& value, int maxLength = OutsideText::kMaxLineLength)
{
    // The value is cut before it is escaped, so the cut cannot split an escape such as "&lt;".
    // Both arguments go in with one arg() call, so a subject containing "%1" stays as written.
    return QStringLiteral("<tr><td>%1:</td><td><span style=\" font-weight:600;\">%2</span></td></tr>")
        .arg(name, HtmlSanitizer::escape(OutsideText::shown(value, maxLength)));
}
} // namespace

QString MessageHeader::html(QTextDocument* document, const QString& from, const QString& date, const QString& subject,
    const QString& to, const QString& cc, const QString& bcc, MessageImportance importance)
{
    QString html = QStringLiteral("<html><head/><body>");
    if (importance != NormalImportance) {
        // Any importance other than normal and high is shown as low.
        const bool high = importance == HighImportance;
        const QString icon = QStringLiteral("%1%2").arg(QLatin1String(kResourcePrefixOfImages),
            QLatin1String(high ? kResourceIconImportanceHigh : kResourceIconImportanceLow));
        // Without a document the image tag is still written, but no image is registered for it.
        if (document) {
            document->addResource(QTextDocument::ImageResource, QUrl(icon), QImage(icon));
        }
        html += QStringLiteral("<img src=\"%1\">").arg(icon);
        // The leading space sets the text off from the icon and is part of the translation key.
        html += high ? label(" This message was created with high importance")
                     : label(" This message was created with low importance");
    }
    html += QStringLiteral("<table>") + row(label("From"), from) + row(label("Sent Date"), date)
        + row(label("Subject"), subject) + row(label("To"), to, OutsideText::kMaxScreenLength);
    // Only Cc and Bcc are left out when empty; the rows above appear even without a value.
    if (!cc.isEmpty()) {
        html += row(label("Cc"), cc, OutsideText::kMaxScreenLength);
    }
    if (!bcc.isEmpty()) {
        html += row(label("Bcc"), bcc, OutsideText::kMaxScreenLength);
    }
    return html + QStringLiteral("</table></body></html>");
}
