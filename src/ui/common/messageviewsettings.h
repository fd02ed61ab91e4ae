#pragma once

class NetworkAccessManager;
class QWebPage;
class QWebSettings;
class QWebView;

// The settings of every web view that shows or edits a message. Plug-ins,
// Java, local storage, DNS prefetching and page access to other local or
// remote addresses are off; links are handed to the view's owner. JavaScript
// stays on for the view's own page (the thread view's block toggle, the
// editor's commands): message content reaches a view only through
// HtmlSanitizer, which leaves no script in it. Every request of the page goes
// through a NetworkAccessManager: stored files only, remote content while not
// blocked.
class MessageViewSettings
{
public:
    // Applies the settings to the view's page and installs a fresh
    // NetworkAccessManager (a child of the page), blocking until told otherwise.
    static NetworkAccessManager* apply(QWebView* view);
    static NetworkAccessManager* apply(QWebPage* page);
    static void applySettings(QWebSettings* settings);
    // The page's manager, or null when the page has another kind.
    static NetworkAccessManager* accessManager(QWebPage* page);
};
