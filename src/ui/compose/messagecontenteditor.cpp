#include "ui/compose/messagecontenteditor.h"

#include "database/address.h"
#include "database/applicationsettings.h"
#include "database/email.h"
#include "database/dbmanager.h"
#include "engine/manager.h"
#include "secure/networkaccessmanager.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "ui/common/htmlsanitizer.h"
#include "ui/common/messageexcerpt.h"
#include "ui/common/messageviewsettings.h"
#include "ui/common/plaintexthtml.h"
#include "utils.h"

#include <QDate>
#include <QHash>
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
const char kMessageBoxId[] = "message-%1";
const int kMaxLinkLength = 2048;

const char kUrlPattern[] = "((([A-Za-z]{3,9}:(?:\\/\\/)?)(?:[\\-;:&=\\+\\$,\\w]+@)?[A-Za-z0-9\\.\\-]+|"
                           "(?:www\\.|[\\-;:&=\\+\\$,\\w]+@)[A-Za-z0-9\\.\\-]+)"
                           "((?:\\/[\\+~%\\/\\.\\w\\-]*)?\\??"
                           "(?:[\\-\\+=&;%@\\.\\w]*)#?(?:[\\.\\!\\/\\\\\\w]*))?)";
// Links made from plain text: only these schemes, or none ("www." and bare mail addresses).
const char* const kLinkSchemes[] = { "http:", "https:", "ftp:", "mailto:", nullptr };

const char kHeaderBlock[] = "<div class=\"class1\" id=\"block-head%1\" style=\"cursor: pointer; display: block; "
                            "background-color: %2; border: 1px solid #D8D8D8; border-width: 1px 0px 0px; "
                            "overflow: hidden; padding: 0px; \">";
// A collapsed block's header is a link the view's toggle (see installBlockToggle()) answers.
const char kToggleLinkStart[] = "<a href=\"click:toggle-%1\" style=\"display: block; color: inherit; "
                                "text-decoration: none;\">";
const char kTogglePrefix[] = "toggle-";
const char kToggleName[] = "threadBlockToggle";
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
// Whether a link made of this text goes where links from plain text may: an allowed scheme,
// or none at all ("www." or "ann@example.org", starting with a letter or digit, so that the
// rest of "javascript:x@host" does not become one).
bool isLinkTarget(const QString& target)
{
    static const QRegularExpression kScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    const QRegularExpressionMatch scheme = kScheme.match(target);
    if (!scheme.hasMatch()) {
        return !target.isEmpty() && target.at(0).isLetterOrNumber();
    }
    for (const char* const* allowed = kLinkSchemes; *allowed; ++allowed) {
        if (scheme.captured(0).compare(QLatin1String(*allowed), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Opens and closes the blocks of a thread the toggle links name, as the page's own script used
// to: script is off in every message view. A closed block's message stays out of the page, kept
// here, so that nothing of it shows before it is opened, whatever a style in the page says.
class BlockToggle : public QObject
{
public:
    explicit BlockToggle(QWebView* view)
        : QObject(view)
        , m_view(view)
    {
        setObjectName(QLatin1String(kToggleName));
        connect(view, &QWebView::linkClicked, this, &BlockToggle::toggle);
    }

    // The view's toggle; null when it has none yet.
    static BlockToggle* of(QWebView* view)
    {
        return dynamic_cast<BlockToggle*>(
            view->findChild<QObject*>(QLatin1String(kToggleName), Qt::FindDirectChildrenOnly));
    }

    void keep(int id, const QString& html) { m_messages.insert(id, html); }
    void forget() { m_messages.clear(); }

private:
    void toggle(const QUrl& url)
    {
        const QString action = url.toString(QUrl::RemoveScheme);
        if (url.scheme() != QLatin1String("click") || !action.startsWith(QLatin1String(kTogglePrefix))) {
            return;
        }
        bool ok = false;
        const int id = action.mid(int(qstrlen(kTogglePrefix))).toInt(&ok);
        if (!ok || !m_messages.contains(id)) {
            return;
        }
        QWebFrame* frame = m_view->page()->mainFrame();
        QWebElement body = frame->findFirstElement(QStringLiteral("#change%1").arg(id));
        QWebElement head = frame->findFirstElement(QStringLiteral("#block-head%1").arg(id));
        if (body.isNull() || head.isNull()) {
            return;
        }
        const bool open
            = body.styleProperty(QStringLiteral("display"), QWebElement::InlineStyle) == QLatin1String("none");
        // The message's element is the body's last.
        body.lastChild().setInnerXml(open ? m_messages.value(id) : QString());
        body.setStyleProperty(QStringLiteral("display"), QLatin1String(open ? "block" : "none"));
        head.setStyleProperty(QStringLiteral("background-color"),
            QLatin1String(open ? kHeadBackgroundColorExpanded : kHeadBackgroundColorCollapsed));
        head.findFirst(QStringLiteral("#headText"))
            .setStyleProperty(QStringLiteral("display"), QLatin1String(open ? "none" : "block"));
        head.findFirst(QStringLiteral("#headInfo"))
            .setStyleProperty(QStringLiteral("display"), QLatin1String(open ? "block" : "none"));
    }

    QWebView* const m_view;
    QHash<int, QString> m_messages; // by message id: the HTML of each collapsible block
};

// One word of plain text as HTML, its web and mail addresses made links. Links and the
// text between them are escaped each on its own, so an escape never becomes part of a
// link and no link carries markup.
QString linkedWord(const QString& word)
{
    // Every address has a scheme, an "@" or "www.".
    if (!word.contains(QLatin1Char(':')) && !word.contains(QLatin1Char('@')) && !word.contains(QLatin1String("www."))) {
        return plainTextHtml(word);
    }
    QRegExp pattern(QLatin1String(kUrlPattern), Qt::CaseSensitive, QRegExp::RegExp2);
    QString html;
    int done = 0;
    int position = 0;
    while ((position = pattern.indexIn(word, position)) != -1) {
        const QString match = pattern.cap(1);
        if (isLinkTarget(match)) {
            html += plainTextHtml(word.mid(done, position - done));
            html += QStringLiteral("<a href=\"%1\">%1</a>").arg(HtmlSanitizer::escape(match));
            done = position + match.length();
            position = done;
        } else {
            // A word such as "Note:www.example.org" still gets its address linked.
            ++position;
        }
    }
    return html + plainTextHtml(word.mid(done));
}

QString joinedAddresses(const QList<Address>& addresses, Address::AddressType type)
{
    QStringList texts;
    for (const Address& address : addresses) {
        if (address.type() == type) {
            // A draft's entry still without an address shows as it was typed.
            texts << (address.address().isEmpty() ? address.alias() : address.address());
        }
    }
    return texts.join(QLatin1String(", "));
}

// The sender and recipients of a message of the thread: one line each, as outside words are shown.
QString headerInfoRow(const QString& label, const QString& addresses)
{
    if (addresses.isEmpty()) {
        return QString();
    }
    return QString::fromLatin1(kHeaderInfoRow).arg(label, HtmlSanitizer::escape(OutsideText::shown(addresses)));
}
} // namespace

QString MessageContentEditor::messageBoxId(int emailId)
{
    return QString::fromLatin1(kMessageBoxId).arg(emailId);
}

MessageContentEditor::MessageContentEditor(QWebView* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
{ }

MessageContentEditor::Content MessageContentEditor::read(DbManager& db, const Email& email)
{
    Content content;
    content.email = email;
    bool ok = false;
    const ApplicationSettings settings = db.applicationSettings(&ok);
    content.allowedForAll = ok && settings.isRemoteContentAllowed();
    const QList<int> referenced = email.referencedEmailIds();
    if (referenced.isEmpty()) {
        return content;
    }
    // Each earlier message without its own relatives (the shown one's are the conversation), and
    // the addresses of all in one read: a conversation costs a few reads more than its message.
    QList<int> blocks { email.id() };
    for (int id : referenced) {
        const Email earlier = db.emailInConversation(id, &ok);
        // A row that is gone reads as a record with id 0.
        if (!ok || earlier.id() <= 0) {
            l.error(nullptr) << "Failed to read referenced email from DB. id =" << id;
            continue;
        }
        content.earlier << earlier;
        blocks << earlier.id();
    }
    content.addresses = db.addressesOfEmails(blocks, &ok);
    return content;
}

void MessageContentEditor::setContent(const Email& email)
{
    setContent(read(Manager::instance()->connection(), email));
}

void MessageContentEditor::setContent(const Content& content)
{
    if (!m_view) {
        l.error(this) << "WebView is null";
        return;
    }
    const Email& email = content.email;
    m_view->setHtml(QStringLiteral("<html><head></head><body></body></html>"), QUrl::fromLocalFile(filesDirPath()));
    m_view->setProperty("emailId", email.id());
    m_allowedForAll = content.allowedForAll;
    setRemoteContentBlockedState(!m_allowedForAll && email.isRemoteContentBlocked());
    if (BlockToggle* toggle = BlockToggle::of(m_view)) {
        toggle->forget();
    }
    if (email.referencedEmailIds().isEmpty()) {
        setSingleMessage(email);
    } else {
        setMessageBlocks(content);
    }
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

void MessageContentEditor::setMessageBlocks(const Content& content)
{
    installBlockToggle();
    const Email& email = content.email;
    QStringList shown;
    // The page takes the whole conversation at once: each insertion lays the page out anew.
    QString blocks;
    for (const Email& earlier : content.earlier) {
        if (earlier.messageId() == email.messageId() || shown.contains(earlier.messageId())) {
            continue;
        }
        blocks += messageBlockHtml(earlier, content.addresses.value(earlier.id()), false);
        shown << earlier.messageId();
    }
    blocks += messageBlockHtml(email, content.addresses.value(email.id()), true);
    appendToBody(blocks);
}

void MessageContentEditor::installBlockToggle()
{
    if (!BlockToggle::of(m_view)) {
        new BlockToggle(m_view);
    }
}

QString MessageContentEditor::messageBlockHtml(const Email& email, const QList<Address>& addresses, bool expanded)
{
    // The page's access manager follows the shown (open) message's state, and reports what it
    // holds back; an earlier block whose own message keeps remote content blocked loses it
    // before it reaches the page.
    const bool remoteAllowed = expanded || m_allowedForAll || !email.isRemoteContentBlocked();
    const HtmlSanitizer::RemoteContent remote
        = remoteAllowed ? HtmlSanitizer::KeepRemoteContent : HtmlSanitizer::DropRemoteContent;
    QString message = getEmailTextToShow(email, remote);
    if (!expanded) {
        // Into the page when the block is opened.
        BlockToggle::of(m_view)->keep(email.id(), message);
        message.clear();
    }
    return QStringLiteral("<div>") + getHeaderBlock(email, addresses, expanded) + getBodyBlock(email, expanded, message)
        + QStringLiteral("</div>");
}

void MessageContentEditor::appendToBody(const QString& html)
{
    QWebElement body = m_view->page()->mainFrame()->findFirstElement(QStringLiteral("body"));
    body.appendInside(html);
}

QString MessageContentEditor::getHeaderBlock(const Email& email, const QList<Address>& addresses, bool expanded)
{
    const QString header = QString::fromLatin1(kHeaderBlock)
                               .arg(QString::number(email.id()),
                                   QLatin1String(expanded ? kHeadBackgroundColorExpanded : kHeadBackgroundColorCollapsed))
        + getHeaderTextBlock(email, expanded) + getHeaderInfoBlock(email, addresses, expanded) + getHeaderDateBlock(email)
        + QStringLiteral("</div>");
    return expanded ? header : QString::fromLatin1(kToggleLinkStart).arg(email.id()) + header + QStringLiteral("</a>");
}

QString MessageContentEditor::getHeaderTextBlock(const Email& email, bool expanded)
{
    return QString::fromLatin1(kHeaderTextBlock)
        .arg(QLatin1String(expanded ? "none" : "block"), HtmlSanitizer::escape(getTextToShowOnHeader(email, expanded)));
}

QString MessageContentEditor::getHeaderInfoBlock(const Email& email, const QList<Address>& addresses, bool expanded)
{
    const QString to = headerInfoRow(QStringLiteral("To"), joinedAddresses(addresses, Address::To));
    const QString cc = headerInfoRow(QStringLiteral("Cc"), joinedAddresses(addresses, Address::Cc));
    return QString::fromLatin1(kHeaderInfoBlock)
        .arg(QLatin1String(expanded ? "block" : "none"), HtmlSanitizer::escape(OutsideText::shown(email.fromAddress())),
            to, cc);
}

QString MessageContentEditor::getHeaderDateBlock(const Email& email)
{
    return QString::fromLatin1(kHeaderDateBlock).arg(getEmailDateToShowOnHeader(email));
}

QString MessageContentEditor::getBodyBlock(const Email& email, bool expanded, const QString& message)
{
    return QString::fromLatin1(kBodyBlock)
        .arg(message, QString::number(email.id()), QLatin1String(expanded ? "block" : "none"));
}

QString MessageContentEditor::getEmailTextToShow(const Email& email, HtmlSanitizer::RemoteContent remote)
{
    if (!email.emailHtml().isEmpty()) {
        // Each message of a thread in a box of its own: its style reaches neither the client's
        // header blocks nor the other messages.
        return HtmlSanitizer::sanitizeInBox(email.emailHtml(), messageBoxId(email.id()), remote);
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
        html += space || part.length() > kMaxLinkLength ? plainTextHtml(part) : linkedWord(part);
        start = end;
    }
    *text = html;
}

QString MessageContentEditor::getTextToShowOnHeader(const Email& email, bool expanded)
{
    if (expanded) {
        return QString();
    }
    // The message's text part when it has one, else the words its HTML shows; on one line, as a
    // list's card shows its excerpt.
    return messageExcerpt(email.emailText().isEmpty() ? email.emailHtml() : QString(), email.emailText());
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
