#pragma once

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebElement>
#include <QWebPage>
#include <QWidget>

#include <functional>

class QMenu;
class QMimeData;
class QWebView;
class QTimer;
class SpellerMenu;
class TranslucentWidget;
class WysiwygEventFilter;

namespace Ui {
class WysiwygEditor;
}

// The HTML editor of the compose window and the signature manager: a row of
// formatting controls above a content-editable web view. Formatting runs as
// editing commands in the page; the tool bar follows the caret.
class WysiwygEditor : public QWidget
{
    Q_OBJECT

public:
    explicit WysiwygEditor(QWidget* parent = nullptr);
    ~WysiwygEditor() override;

    QWebView* webView() const;
    QString toHtml() const;
    QString toPlainText() const;
    void setHtml(const QString& html, const QUrl& baseUrl);
    // The distinct src values of the document's images, in document order.
    QStringList inlineImages() const;
    // Puts our signature block into the document, replacing the one there.
    void appendSignature(const QString& html);
    // Removes our signature block; blocks quoted from other messages stay.
    void removeSignature();
    void setFocus();
    bool isModified() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The images of pasted HTML that lie in the system's temporary folder are
    // copied into the editor's image folder and the document points at the copies.
    void copyImagesFromTempToDataDir(const QMimeData* mimeData);

signals:
    void textChanged();
    void backtabPressed();
    // A spelling walk ended with the selection back in place.
    void spellingRechecked();

public slots:
    void formatFontName(const QString& fontFamily);
    void formatFontSize(const QString& value);
    void formatTextColor();
    void formatBkgColor();
    void formatBold();
    void formatItalic();
    void formatUnderline();
    void formatAlignLeft();
    void formatAlignCenter();
    void formatAlignRight();
    void formatAlignJustify();
    void formatNumberedList();
    void formatBulletedList();
    void insertImage();
    void createLink();
    void openLink(const QUrl& url);
    void adjustActions();
    void focusChanged();
    void onCustomMenuRequested(const QPoint& pos);
    void onCopyLinkTriggered();
    void onWebViewDoubleClicked(const QPoint& pos);
    void onWebViewMousePressed(const QPoint& pos);
    void onWebViewMouseMoved(const QPoint& pos);
    void handleResizeFinished();
    void onScrollRequested(int dx, int dy, const QRect& rect);
    void timeout();
    void removeImage();
    void showTranslucentWidget();
    void updateTranslucentWidget();
    void processClipboard();
    void processNewWord(int key);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void initFontSettings();
    void connectEditActions();
    void connectFormatActions();
    // True when a dictionary file was put in place.
    bool installDictionaries();
    void uninitContextMenu();
    void setUpContextMenuActions();
    void setLinkUrlToPageActions(const QUrl& url);
    void formatFontSize(int pixels);
    void insertPlainText(const QString& text);
    // The web view checks a word only as the caret leaves it: the caret walks over the whole
    // text, a step at a time, and the selection is put back. After a language change it visits
    // every place (landing at a word's end does not always clear old marks); over text loaded
    // into the editor it goes word by word, once the editor is on the screen. A key, a click or a
    // selection placed by anyone else ends the walk first, so typing goes where the user put the
    // caret; the walk starts again once the user pauses.
    void recheckSpelling();
    void checkLoadedSpelling(bool loaded);
    void walkSpelling(bool everyPlace);
    void stepSpellingWalk(int walk);
    void endSpellingWalk(bool restoreSelection);
    void pauseSpellingWalk();
    void startPendingSpellingWalk(bool later);
    // One move of the walk: the selection it places is the walk's own, and a field the user
    // is typing in keeps the focus.
    void walkStep(const std::function<void()>& step);

    QVariant runScript(const QString& script) const;
    void execCommand(const QString& command);
    void execCommand(const QString& command, const QString& value);
    bool queryCommandState(const QString& command);
    QVariant queryCommandValue(const QString& command);
    QWebElement imageAt(const QPoint& pos) const;
    bool isOnScrollBar(const QPoint& pos) const;
    void setColorSwatch(QWidget* button, const char* property, const QColor& color);

    Ui::WysiwygEditor* m_ui;
    QWebElement m_selectedImage;
    TranslucentWidget* m_translucentWidget = nullptr;
    QPointer<QMenu> m_contextMenu;
    WysiwygEventFilter* m_eventFilter = nullptr;
    SpellerMenu* m_spellerMenu = nullptr;
    // Caret moves left in a running spelling walk, the move, and the walk's number (a step of an
    // ended walk does nothing).
    int m_spellingSteps = 0;
    QWebPage::WebAction m_spellingStep = QWebPage::MoveToNextChar;
    int m_spellingWalk = 0;
    // The caret moved since the walk's last step; when it did not, the walk is at the end.
    bool m_spellingMoved = false;
    // A selection was there when the walk began, and is put back at its end.
    bool m_spellingSelectionSaved = false;
    // The walk is moving the selection now.
    bool m_spellingMoving = false;
    // Loaded text waits for its walk until the editor is painted in the active window.
    bool m_spellingPending = false;
    bool m_painted = false;
    QTimer* m_spellingPause = nullptr;
    bool m_pausedEveryPlace = false;
};

// The URL a user means by a text: a scheme, a file, or a host name with a dot.
QUrl guessUrlFromString(const QString& text);
// A JavaScript string literal (quotes included) that reads back as the text.
QString toJsString(const QString& text);
