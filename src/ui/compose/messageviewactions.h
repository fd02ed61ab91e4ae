#pragma once

#include <QObject>
#include <QUrl>

class QWebView;

// The context menu of a web view that shows a message. A right click on an image lets the
// standard menu's open and save commands act on that image, one on a link lets its copy
// command copy that link, and one on nothing without selected text shows no menu at all.
// The commands that would follow a link inside the view are hidden. Images are opened and
// saved from a plain copy in the temporary images folder (stored images are decrypted).
class MessageViewActions : public QObject
{
    Q_OBJECT

public:
    // Installs itself as the view's event filter.
    MessageViewActions(QWebView* view, QObject* parent);

    // True when the context-menu event is swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override;

    void setImageUrlToPageActions(const QUrl& url);
    void setLinkUrlToPageActions(const QUrl& url);
    // The copy's URL, empty when the URL is no local picture.
    static QUrl copyImageToTempDir(const QUrl& url);

public slots:
    void onOpenImage();
    void onSaveImage();
    void onCopyLink();

private:
    QWebView* const m_view;
};
