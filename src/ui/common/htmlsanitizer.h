#pragma once

#include <QString>

// Received HTML made safe for a web view: the text is read tag by tag and
// written anew, so that what the view parses is exactly what was checked.
// Kept: formatting elements, tables, lists, links, images (relative stored-file
// paths, http, https, ftp, cid and raster data images) and style sheets.
// Dropped with their content: script, frames, embedded objects (object,
// applet, svg, math, media), noscript, template, text areas and title. Dropped
// as tags, their text kept: every other element outside the kept set, among
// them html, head, body, form and its controls, base, meta and link.
// Attributes: only known presentational ones stay, so no event handler (on*)
// or form target does; a URL whose scheme is not allowed and a style with
// script words, escapes, "@import" or a url() other than "cid:" go (in style
// sheets these are made inert); ids and names get a prefix, so that no message
// can take the name of an element the view's own page uses.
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

    static QString sanitize(const QString& html, RemoteContent remote = KeepRemoteContent);

    // Text for an HTML element or a double-quoted attribute value: &, <, >, " and ' escaped.
    static QString escape(const QString& text);

    // The prefix given to the ids and names of message content.
    static const char kIdPrefix[];
};
