#pragma once

#include <QString>

// Received HTML made safe for a web view: the text is read tag by tag as a
// browser reads it (HtmlTokenizer) and written anew, so that what the view
// parses is exactly what was checked. The elements shown and those dropped
// with their content are HtmlElements' (kept: formatting elements, tables,
// lists, links, images (relative stored-file paths, http, https, ftp, cid and
// raster data images) and style sheets; dropped with their content: script,
// frames, embedded objects (object, applet, svg, math, media), noscript,
// template, text areas, xmp and title); every other element goes as a tag and
// keeps its text (html, head, body, form and its controls, base, meta, link).
// Text is written as the characters it stands for (references read as the HTML
// standard reads them), escaped: the view shows what the message's kept text
// (HtmlText) holds. Attributes: only known presentational ones stay, so no event handler (on*)
// or form target does; a URL whose scheme is not allowed goes; ids and names get a prefix, so
// that no message can take the name of an element the view's own page uses. Style sheets and
// style attributes are read and written anew (StyleSheetScope): what loads from elsewhere or
// runs goes, and nothing keeps drawing outside a box around the message.
//
// The markup written is balanced (HtmlBalancer): put inside a block, a quote or
// the page's body it closes none of them. Every parser builds the tree it spells
// out (HtmlFormattingFilter): no formatting element for it to open again or move. A start tag can still end an open
// paragraph, list item, definition, heading or table part around it, as in any
// browser: the client puts messages in none of those.
class HtmlSanitizer
{
public:
    enum RemoteContent
    {
        KeepRemoteContent,
        // Images and backgrounds from the network go too: for a message whose remote content
        // stays blocked on a page that loads another message's.
        DropRemoteContent,
    };

    // For a page that is the message's own (a reopened draft): its style sheets keep their reach.
    static QString sanitize(const QString& html, RemoteContent remote = KeepRemoteContent);
    // For a page the message shares with the client's words, the user's or other messages': the
    // message in a box of its own, the element with the id given, which places and clips what
    // the message draws, and every rule of its style sheets rewritten to apply only inside it
    // ("html", "body" and ":root" stand for elements just inside it). Each message on a page
    // needs its own id, one that message ids never take (they all begin with kIdPrefix). The
    // box travels with the HTML: stored with a reply, it keeps the quoted message's style in
    // the quote for the recipient too.
    static QString sanitizeInBox(const QString& html, const QString& boxId, RemoteContent remote = KeepRemoteContent);

    // Text for an HTML element or a double-quoted attribute value: &, <, >, " and ' escaped.
    static QString escape(const QString& text);

    // The prefix given to the ids and names of message content.
    static const char kIdPrefix[];
};
