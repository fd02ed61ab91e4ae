#include "ui/compose/messagecontenteditor.h"

#include "database/address.h"
#include "database/applicationsettings.h"
#include "database/email.h"
#include "engine/manager.h"
#include "mime/inerttextdocument.h"
#include "secure/networkaccessmanager.h"
#include "share/tools/log/logger.h"
#include "ui/common/htmlsanitizer.h"
#include "ui/common/messageviewsettings.h"
#include "utils.h"

#include <QDate>
#include <QRegExp>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

static Log::Logger l("MessageContentEditor");

namespace {
const char kHeadBackgroundColorExpanded[] = "#FFFFFF";
const char kHeadBackgroundColorCollapsed[] = "#F5F5F5";
const char kDateFormatOnlyTime[] = "hh:mm";
const char kDateFormatOnlyDate[] = "MM/dd/yyyy";
const int kHeaderPreviewLength = 200;
const int kMaxLinkLength = 2048;

const char kUrlPattern[] = "((([A-Za-z]{3,9}:(?:\\/\\/)?)(?:[\\-;:&=\\+\\$,\\w]+@)?[A-Za-z0-9\\.\\-]+|"
                           "(?:www\\.|[\\-;:&=\\+\\$,\\w]+@)[A-Za-z0-9\\.\\-]+)"
                           "((?:\\/[\\+~%\\/\\.\\w\\-]*)?\\??"
                           "(?:[\\-\\+=&;%@\\.\\w]*)#?(?:[\\.\\!\\/\\\\\\w]*))?)";
// Links made from plain text: only these schemes, or none ("www." and bare mail addresses).
const char* const kLinkSchemes[] = { "http:", "https:", "ftp:", "mailto:", nullptr };

const char kHeaderBlock[] = "<div class=\"class1\" id=\"block-head%2\" %1 style=\"cursor: pointer; display: block; "
                            "background-color: %3; border: 1px solid #D8D8D8; border-width: 1px 0px 0px; "
                            "overflow: hidden; padding: 0px; \">";
const char kHeadClick[] = "onclick=\"headclick('block-head%1', 'change%1')\"";
const char kHeaderTextBlock[] = "<div id=\"headText\" style=\"float: left; margin: 10px; display: %1; white-space: "
                                "nowrap; width: 70%; font-family: arial,sans-serif;font-size: 12.8px;overflow: "
                                "hidden; text-overflow: ellipsis;\">%2</div>";
const char kHeaderInfoBlock[] = "<div id=\"headInfo\" style=\"float: left; margin: 10px; display: %1; white-space: "
                                "nowrap; width: 70%; overflow: hidden; text-overflow: ellipsis;\"><table "
                                "style=\"color: #666666;font-family: arial,sans-serif;font-size: 11px;\"><tr><td>"
                                "From: </td><td>%2</td></tr>%3%4</table></div>";
const char kHeaderInfoRow[] = "<tr><td style=\"text-align: right;\">%1: </td><td>%2</td></tr>";
const char kHeaderDateBlock[] = "<div id=\"headDate\" style=\"float: right; margin: 10px; display: block; color: "
                                "#666666;font: 10px arial, sans-serif;\">%1</div>";
const char kBodyBlock[]
    = "<div class=\"class2\" id=\"change%2\" style=\"border: 1px solid #D8D8D8; border-width: 0px 0px 1px; "
      "padding: 10px; display: %3; \"><div style=\"float: right; margin: 5px; \"><a "
      "href=\"click:forward-clicked-%2\"><img src=\"qrc:/res/images/forward.png\" alt=\"Forward\" "
      "title=\"Forward\" width=\"20px\" height=\"20px\"></img></a></div><div style=\"float: right; margin: 5px; "
      "\"><a href=\"click:reply-all-clicked-%2\"><img src=\"qrc:/res/images/reply-all.png\" alt=\"Reply All\" "
      "title=\"Reply All\" width=\"20px\" height=\"20px\"></img></a></div><div style=\"float: right; margin: "
      "5px; \"><a href=\"click:reply-clicked-%2\"><img src=\"qrc:/res/images/reply.png\" alt=\"Reply\" "
      "title=\"Reply\" width=\"20px\" height=\"20px\"></img></a></div><div>%1</div></div>";
const char kHeadClickScript[]
    = "function headclick(headId, bodyId) { var elBody = document.getElementById(bodyId); var elHead = "
      "document.getElementById(headId); var elHeadText = document.querySelectorAll('#' + headId + ' "
      "#headText')[0];var elHeadInfo = document.querySelectorAll('#' + headId + ' #headInfo')[0];if "
      "(elBody.style.display === 'none') { elBody.style.display=null; elHead.style.backgroundColor = '%1'; "
      "elHeadText.style.display='none'; elHeadInfo.style.display='block';} else { elBody.style.display='none'; "
      "elHead.style.backgroundColor = '%2'; elHeadText.style.display='block'; elHeadInfo.style.display='none';} }";

bool isLinkScheme(const QString& scheme)
{
    if (scheme.isEmpty()) {
        return true;
    }
    for (const char* const* allowed = kLinkSchemes; *allowed; ++allowed) {
        if (scheme.startsWith(QLatin1String(*allowed), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Plain text as HTML: escaped, line breaks as <br>.
QString textToHtml(const QString& text)
{
    QString html = HtmlSanitizer::escape(text);
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    html.replace(lineBreak, QStringLiteral("<br>"));
    return html;
}

// One word of plain text as HTML, its web and mail addresses made links. Links and the
// text between them are escaped each on its own, so an escape never becomes part of a
// link and no link carries markup.
QString linkedWord(const QString& word)
{
    // Every address has a scheme, an "@" or "www.".
    if (!word.contains(QLatin1Char(':')) && !word.contains(QLatin1Char('@')) && !word.contains(QLatin1String("www."))) {
        return textToHtml(word);
    }
    QRegExp pattern(QLatin1String(kUrlPattern), Qt::CaseSensitive, QRegExp::RegExp2);
    QString html;
    int done = 0;
    int position = 0;
    while ((position = pattern.indexIn(word, position)) != -1) {
        const QString match = pattern.cap(1);
        if (isLinkScheme(pattern.cap(3))) {
            html += textToHtml(word.mid(done, position - done));
            html += QStringLiteral("<a href=\"%1\">%1</a>").arg(HtmlSanitizer::escape(match));
            done = position + match.length();
            position = done;
        } else {
            // A word such as "Note:www.example.org" still gets its address linked.
            ++position;
        }
    }
    return html + textToHtml(word.mid(done));
}

QString joinedAddresses(const QList<Address>& addresses, Address::AddressType type)
{
    QStringList texts;
    for (const Address& address : addresses) {
        if (address.type() == type) {
            texts << address.address();
        }
    }
    return texts.join(QLatin1String(", "));
}

QString headerInfoRow(const QString& label, const QString& addresses)
{
    if (addresses.isEmpty()) {
        return QString();
    }
    return QString::fromLatin1(kHeaderInfoRow).arg(label, HtmlSanitizer::escape(addresses));
}
} // namespace

MessageContentEditor::MessageContentEditor(QWebView* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
{ }

void MessageContentEditor::setContent(const Email& email)
{
    if (!m_view) {
        l.error(this) << "WebView is null";
        return;
    }
    m_view->setHtml(QStringLiteral("<html><head></head><body></body></html>"), QUrl::fromLocalFile(filesDirPath()));
    m_view->setProperty("emailId", email.id());
    const bool allowed = isRemoteContentAllowedForAll() || !email.isRemoteContentBlocked();
    setRemoteContentBlockedState(!allowed);
    if (email.referencedEmailIds().isEmpty()) {
        setSingleMessage(email);
    } else {
        setMessageBlocks(email);
    }
}

bool MessageContentEditor::isRemoteContentAllowedForAll() const
{
    bool ok = false;
    const ApplicationSettings settings = Manager::instance()->applicationSettings(&ok);
    return ok && settings.isRemoteContentAllowed();
}

void MessageContentEditor::setRemoteContentBlockedState(bool blocked)
{
    NetworkAccessManager* manager = MessageViewSettings::accessManager(m_view->page());
    if (!manager) {
        l.warn(this) << "Failed to get Remote content access manager";
        return;
    }
    l.debug(this) << (blocked ? "block remote content for current message"
                              : "unblock remote content for current message");
    manager->setBlockState(blocked);
}

void MessageContentEditor::setSingleMessage(const Email& email)
{
    appendToBody(getEmailTextToShow(email));
}

void MessageContentEditor::setMessageBlocks(const Email& email)
{
    appendJsHeadclick();
    QStringList shown;
    for (int id : email.referencedEmailIds()) {
        bool ok = false;
        const Email earlier = Manager::instance()->email(id, &ok);
        // A row that is gone reads as a record with id 0.
        if (!ok || earlier.id() <= 0) {
            l.error(this) << "Failed to read referenced email from DB. id =" << id;
            continue;
        }
        if (earlier.messageId() == email.messageId() || shown.contains(earlier.messageId())) {
            continue;
        }
        appendMessageBlockHtml(earlier, false);
        shown << earlier.messageId();
    }
    appendMessageBlockHtml(email, true);
}

void MessageContentEditor::appendJsHeadclick()
{
    m_view->page()->mainFrame()->evaluateJavaScript(
        QString::fromLatin1(kHeadClickScript)
            .arg(QLatin1String(kHeadBackgroundColorExpanded), QLatin1String(kHeadBackgroundColorCollapsed)));
}

void MessageContentEditor::appendMessageBlockHtml(const Email& email, bool expanded)
{
    appendToBody(QStringLiteral("<div>") + getHeaderBlock(email, expanded) + getBodyBlock(email, expanded)
        + QStringLiteral("</div>"));
}

void MessageContentEditor::appendToBody(const QString& html)
{
    QWebElement body = m_view->page()->mainFrame()->findFirstElement(QStringLiteral("body"));
    body.appendInside(html);
}

QString MessageContentEditor::getHeaderBlock(const Email& email, bool expanded)
{
    const QString click = expanded ? QString() : QString::fromLatin1(kHeadClick).arg(email.id());
    return QString::fromLatin1(kHeaderBlock)
               .arg(click, QString::number(email.id()),
                   QLatin1String(expanded ? kHeadBackgroundColorExpanded : kHeadBackgroundColorCollapsed))
        + getHeaderTextBlock(email, expanded) + getHeaderInfoBlock(email, expanded) + getHeaderDateBlock(email)
        + QStringLiteral("</div>");
}

QString MessageContentEditor::getHeaderTextBlock(const Email& email, bool expanded)
{
    return QString::fromLatin1(kHeaderTextBlock)
        .arg(QLatin1String(expanded ? "none" : "block"), HtmlSanitizer::escape(getTextToShowOnHeader(email, expanded)));
}

QString MessageContentEditor::getHeaderInfoBlock(const Email& email, bool expanded)
{
    bool ok = false;
    const QList<Address> addresses = Manager::instance()->addressesList(email.id(), &ok);
    QString to;
    QString cc;
    if (ok) {
        to = headerInfoRow(QStringLiteral("To"), joinedAddresses(addresses, Address::To));
        cc = headerInfoRow(QStringLiteral("Cc"), joinedAddresses(addresses, Address::Cc));
    }
    return QString::fromLatin1(kHeaderInfoBlock)
        .arg(QLatin1String(expanded ? "block" : "none"), HtmlSanitizer::escape(email.fromAddress()), to, cc);
}

QString MessageContentEditor::getHeaderDateBlock(const Email& email)
{
    return QString::fromLatin1(kHeaderDateBlock).arg(getEmailDateToShowOnHeader(email));
}

QString MessageContentEditor::getBodyBlock(const Email& email, bool expanded)
{
    return QString::fromLatin1(kBodyBlock)
        .arg(getEmailTextToShow(email), QString::number(email.id()), QLatin1String(expanded ? "block" : "none"));
}

QString MessageContentEditor::getEmailTextToShow(const Email& email)
{
    if (!email.emailHtml().isEmpty()) {
        return HtmlSanitizer::sanitize(email.emailHtml());
    }
    QString text = email.emailText();
    wrapUrlsWithAnchor(&text);
    return text;
}

void MessageContentEditor::wrapUrlsWithAnchor(QString* text)
{
    // No link holds white space, so the text is searched word by word; a word longer than any
    // address is not searched at all, which keeps the cost of a hostile text linear.
    QString html;
    const int length = text->length();
    int start = 0;
    while (start < length) {
        const bool space = text->at(start).isSpace();
        int end = start;
        while (end < length && text->at(end).isSpace() == space) {
            ++end;
        }
        const QString part = text->mid(start, end - start);
        html += space || part.length() > kMaxLinkLength ? textToHtml(part) : linkedWord(part);
        start = end;
    }
    *text = html;
}

QString MessageContentEditor::getTextToShowOnHeader(const Email& email, bool expanded)
{
    if (expanded) {
        return QString();
    }
    if (!email.emailText().isEmpty()) {
        return email.emailText();
    }
    if (email.emailHtml().isEmpty()) {
        return QString();
    }
    return InertTextDocument::plainText(HtmlSanitizer::sanitize(email.emailHtml()).simplified())
        .simplified()
        .left(kHeaderPreviewLength);
}

QString MessageContentEditor::getEmailDateToShowOnHeader(const Email& email)
{
    QDateTime date = email.sendingDate();
    if (date.isNull()) {
        date = email.receivedDate();
    }
    date = date.toLocalTime();
    return date.toString(
        QLatin1String(date.date() == QDate::currentDate() ? kDateFormatOnlyTime : kDateFormatOnlyDate));
}
