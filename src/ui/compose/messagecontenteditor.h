#pragma once

#include "database/address.h"
#include "database/email.h"
#include "ui/common/htmlsanitizer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class DbManager;
class QWebView;

// Writes one stored message, or the message after the earlier messages of its
// thread, into a web view owned by someone else. A message without References
// is shown as its bare body; a thread is a column of blocks, each with a small
// header, its body and reply, reply-all and forward links ("click:" URLs that
// the view hands to its owner). Earlier blocks start collapsed; the shown
// message comes last and open.
//
// Header values and plain text are escaped and the message's HTML passes the
// sanitiser into a box of its own (its style reaches nothing outside it: not the
// header blocks, not the other messages), and script is off in the view; a collapsed block's header is a
// "click:toggle-<id>" link that a small object on the view answers from C++,
// which keeps a collapsed block's message out of the page until it is opened.
// Remote content loads only for blocks whose own message allows it: the
// view's NetworkAccessManager follows the shown message, and earlier blocks
// that stay blocked lose their remote images before they reach the page.
// Everything that must outlive the call lives in the view: its page, the
// toggle, the remote-content blocking of its NetworkAccessManager and its
// "emailId" property.
class MessageContentEditor : public QObject
{
    Q_OBJECT

public:
    // What the view shows of a message besides the message: the earlier messages of its thread
    // that could be read, each block's addresses, and whether every message may load remote
    // content. Read on any thread, with that thread's connection; shown on the view's thread.
    struct Content
    {
        Email email;
        QList<Email> earlier;
        QHash<int, QList<Address>> addresses;
        bool allowedForAll = false;
    };

    MessageContentEditor(QWebView* view, QObject* parent = nullptr);

    static Content read(DbManager& db, const Email& email);
    // Reads on the window thread's connection, then shows.
    void setContent(const Email& email);
    void setContent(const Content& content);

    // The body as shown: the sanitised HTML in the message's box (messageBoxId), else the escaped
    // plain text with line breaks and links.
    static QString getEmailTextToShow(
        const Email& email, HtmlSanitizer::RemoteContent remote = HtmlSanitizer::KeepRemoteContent);
    // The id of the element a message's HTML is shown in; its style reaches nothing outside it.
    static QString messageBoxId(int emailId);
    // Escapes the text and makes links of web and mail addresses in it.
    static void wrapUrlsWithAnchor(QString* text);

private:
    void setRemoteContentBlockedState(bool blocked);
    void setSingleMessage(const Email& email);
    void setMessageBlocks(const Content& content);
    void installBlockToggle();
    // One block of a conversation, kept by the toggle when collapsed.
    QString messageBlockHtml(const Email& email, const QList<Address>& addresses, bool expanded);
    void appendToBody(const QString& html);

    static QString getHeaderBlock(const Email& email, const QList<Address>& addresses, bool expanded);
    static QString getHeaderTextBlock(const Email& email, bool expanded);
    static QString getHeaderInfoBlock(const Email& email, const QList<Address>& addresses, bool expanded);
    static QString getHeaderDateBlock(const Email& email);
    static QString getBodyBlock(const Email& email, bool expanded, const QString& message);
    static QString getTextToShowOnHeader(const Email& email, bool expanded);
    static QString getEmailDateToShowOnHeader(const Email& email);

    QWebView* const m_view;
    bool m_allowedForAll = false;
};
