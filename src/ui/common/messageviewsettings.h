#pragma once

class NetworkAccessManager;
class QWebPage;
class QWebSettings;
class QWebView;

// The settings of every web view that shows or edits a message. JavaScript,
// plug-ins, Java, local storage, DNS prefetching and page access to other
// local or remote addresses are off; links are handed to the view's owner.
// Script stays off even though message content reaches a view only through
// HtmlSanitizer: with it on, a javascript: link runs when clicked although
// links are delegated, and each guard must hold alone. The application's own
// page logic (the thread view's block toggle, the editor's commands) runs
// from C++ or through QWebElement::evaluateJavaScript, which the setting does
// not stop. Every request of the page goes through a NetworkAccessManager:
// stored files only, remote content while not blocked.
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
