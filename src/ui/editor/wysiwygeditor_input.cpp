// What passes between the keyboard, mouse and clipboard and the page: automatic
// links, paste processing and the context menu.
#include "wysiwygeditor.h"

#include "editorscripts.h"
#include "share/tools/log/logger.h"
#include "spellcheck/speller.h"
#include "spellermenu.h"
#include "ui/common/common.h"
#include "ui/common/htmlsanitizer.h"
#include "ui_wysiwygeditor.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegExp>
#include <QTimer>
#include <QUndoStack>
#include <QWebElementCollection>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

static Log::Logger l("WysiwygEditor");

namespace {
const char kUrlRegExp2[] = "(http|ftp|https):\\/\\/[\\w\\-_]+(\\.[\\w\\-_]+)+([\\w\\-\\.,@?^=%&amp;:/~\\+#]*[\\w\\-\\@?^="
                           "%&amp;/~\\+#])?";

const char kCaretPositionScript[]
    = "function getTextCaretPos(node) {   var sel = window.getSelection();   sel.extend(node, 0);   var result = "
      "sel.toString().length;   sel.collapseToEnd();   return result;} getTextCaretPos(this);";

// The page checks the word the caret left on a timer of its own: each step waits for it (a
// zero wait could run several steps before it, and the words between go unchecked).
const int kSpellingStepMs = 1;

// True when there was a selection to save.
const char kSaveSelectionScript[]
    = "(function() { var s = window.getSelection();"
      " window.brevantSpellingRange = s.rangeCount ? s.getRangeAt(0).cloneRange() : null;"
      " return window.brevantSpellingRange !== null; })();";
const char kRestoreSelectionScript[]
    = "(function() { var r = window.brevantSpellingRange; window.brevantSpellingRange = null;"
      " if (!r) return; var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); })();";

// Selects the URL just typed (length characters ending `trailing` characters before the caret).
const char kSelectTypedUrlScript[]
    = "(function(trailing, length) { var sel = window.getSelection();"
      " for (var i = 0; i < trailing; ++i) sel.modify('move', 'backward', 'character');"
      " for (var i = 0; i < length; ++i) sel.modify('extend', 'backward', 'character'); })(%1, %2);";
const char kCaretAfterLinkScript[]
    = "(function(trailing) { var sel = window.getSelection(); sel.collapseToEnd();"
      " for (var i = 0; i < trailing; ++i) sel.modify('move', 'forward', 'character'); })(%1);";

// A collapsed caret moves to the point clicked, so the menu's spelling entries are
// about the word under the pointer.
const char kCaretToPointScript[]
    = "(function(x, y) { var sel = window.getSelection(); if (sel.rangeCount && !sel.isCollapsed) return;"
      " var range = document.caretRangeFromPoint(x, y); if (!range) return;"
      " sel.removeAllRanges(); sel.addRange(range); })(%1, %2);";

// Plain text as HTML: escaped, URLs as links (unless the text already names them in an
// href), line breaks as <br>. A lone carriage return stays a character of the text.
QString plainTextToHtml(const QString& source)
{
    QString text = source;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString html;
    QRegExp urlPattern { QString::fromLatin1(kUrlRegExp2) };
    int position = 0;
    int from = 0;
    while ((position = urlPattern.indexIn(text, position)) >= 0) {
        const QString match = urlPattern.cap(0);
        const int length = urlPattern.matchedLength();
        if (length == 0) {
            break;
        }
        const QUrl url = guessUrlFromString(match);
        if (!text.contains(QLatin1String("href=\"") + match) && url.isValid()) {
            const QString href = HtmlSanitizer::escape(url.toString());
            html += HtmlSanitizer::escape(text.mid(from, position - from));
            html += QStringLiteral("<a href=\"%1\">%1</a>").arg(href);
            from = position + length;
        }
        position += length;
    }
    html += HtmlSanitizer::escape(text.mid(from));
    html.replace(QLatin1String("\n"), QLatin1String("<br>"));
    html.replace(QLatin1String("\r"), QLatin1String("&#13;"));
    return html;
}
} // namespace

void WysiwygEditor::processNewWord(int)
{
    QWebFrame* frame = m_ui->webView->page()->mainFrame();
    QWebElement body = frame->findFirstElement(QStringLiteral("body"));
    const int caret = body.evaluateJavaScript(QLatin1String(kCaretPositionScript)).toInt();
    const QStringList parts = body.toPlainText().left(caret).split(QRegExp(QStringLiteral("[\\s\\n]")));
    const QString word = parts.isEmpty() ? QString() : parts.last();
    QRegExp urlPattern { QString::fromLatin1(kUrlRegExp2) };
    const int start = urlPattern.indexIn(word);
    if (start < 0) {
        return;
    }
    const QUrl url = guessUrlFromString(urlPattern.cap(0));
    if (!url.isValid()) {
        return;
    }
    // Only the URL becomes the link; characters around it in the word stay as typed.
    const int length = urlPattern.matchedLength();
    const int trailing = word.size() - start - length;
    body.evaluateJavaScript(QString::fromLatin1(kSelectTypedUrlScript).arg(trailing).arg(length));
    execCommand(QStringLiteral("createLink"), url.toString());
    body.evaluateJavaScript(QString::fromLatin1(kCaretAfterLinkScript).arg(trailing));
    if (trailing == 0) {
        m_ui->webView->pageAction(QWebPage::MoveToNextChar)->trigger();
    }
}

void WysiwygEditor::processClipboard()
{
    QWebSettings::clearMemoryCaches();
    const QMimeData* mimeData = QApplication::clipboard()->mimeData();
    if (!mimeData) {
        return;
    }
    if (mimeData->hasHtml()) {
        copyImagesFromTempToDataDir(mimeData);
        return;
    }
    const QString text = mimeData->text();
    // Without text the page pasted nothing, so there is nothing to take back.
    if (text.isEmpty()) {
        return;
    }
    m_ui->webView->pageAction(QWebPage::Undo)->trigger();
    insertPlainText(text);
}

void WysiwygEditor::insertPlainText(const QString& text)
{
    QWebPage* page = m_ui->webView->page();
    page->undoStack()->beginMacro(QString());
    const bool blocked = page->blockSignals(true);
    execCommand(QStringLiteral("insertHTML"), plainTextToHtml(text));
    page->undoStack()->endMacro();
    page->blockSignals(blocked);
}

void WysiwygEditor::copyImagesFromTempToDataDir(const QMimeData* mimeData)
{
    if (!mimeData || !mimeData->hasHtml()) {
        return;
    }
    const QString temp = QDir::tempPath();
    const QString nativeTemp = QDir::toNativeSeparators(temp);
    const QString imagesDir = getImagesTempDir();
    const QWebElementCollection images = m_ui->webView->page()->mainFrame()->findAllElements(QStringLiteral("img"));
    for (QWebElement image : images) {
        const QString source = image.attribute(QStringLiteral("src"));
        const QUrl url(source, QUrl::TolerantMode);
        if (!url.isLocalFile() || source.contains(imagesDir)) {
            continue;
        }
        if (source.contains(temp) || source.contains(nativeTemp)) {
            const QUrl copy = copyImageToTempDir(url, true);
            // A failed copy keeps the old reference rather than leave a broken image.
            if (copy.isValid() && !copy.isEmpty()) {
                image.setAttribute(QStringLiteral("src"), copy.toString());
            }
        }
    }
}

void WysiwygEditor::onCustomMenuRequested(const QPoint& pos)
{
    QWebFrame* frame = m_ui->webView->page()->mainFrame();
    QWebElement target = frame->findFirstElement(QStringLiteral("body"));
    const QPoint point = pos + frame->scrollPosition();
    const QWebElementCollection elements = target.findAll(QStringLiteral("*"));
    for (const QWebElement& element : elements) {
        if (element.geometry().contains(point) && element.firstChild().isNull()) {
            target = element;
            break;
        }
    }

    uninitContextMenu();
    m_contextMenu = m_ui->webView->page()->createStandardContextMenu();
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(m_ui->webView);
    }
    m_contextMenu->setParent(m_ui->webView, m_contextMenu->windowFlags());
    setUpContextMenuActions();
    for (const QAction* action : m_contextMenu->actions()) {
        l.debug(this) << QStringLiteral("action text: %1").arg(action->text());
    }

    if (target.tagName().toLower() == QLatin1String("img")) {
        target.evaluateJavaScript(QLatin1String(EditorScripts::kSelectNode));
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(tr("Remove Image"), this, &WysiwygEditor::removeImage);
    } else {
        frame->documentElement().evaluateJavaScript(QString::fromLatin1(kCaretToPointScript).arg(pos.x()).arg(pos.y()));
    }
    if (Speller::instance()->isEnabled() && !target.isNull()
        && target.attribute(QStringLiteral("type")) != QLatin1String("password")) {
        m_spellerMenu->populateContextMenu(m_contextMenu, target);
    }
    m_spellerMenu->createContextMenu(m_contextMenu);
    // Shown without a nested event loop; its actions act when chosen, as in a modal run.
    m_contextMenu->popup(m_ui->webView->mapToGlobal(pos));
}

void WysiwygEditor::uninitContextMenu()
{
    if (!m_contextMenu) {
        return;
    }
    disconnect(m_ui->webView->pageAction(QWebPage::CopyLinkToClipboard), &QAction::triggered, this,
        &WysiwygEditor::onCopyLinkTriggered);
    m_contextMenu->deleteLater();
    m_contextMenu = nullptr;
}

void WysiwygEditor::setUpContextMenuActions()
{
    connect(m_ui->webView->pageAction(QWebPage::CopyLinkToClipboard), &QAction::triggered, this,
        &WysiwygEditor::onCopyLinkTriggered, Qt::UniqueConnection);
    m_ui->webView->pageAction(QWebPage::OpenLinkInNewWindow)->setVisible(false);
}

void WysiwygEditor::setLinkUrlToPageActions(const QUrl& url)
{
    m_ui->webView->pageAction(QWebPage::CopyLinkToClipboard)->setData(url);
}

void WysiwygEditor::onCopyLinkTriggered()
{
    const QUrl url = m_ui->webView->pageAction(QWebPage::CopyLinkToClipboard)->data().toUrl();
    QApplication::clipboard()->setText(url.toString());
    m_ui->webView->stop();
}

void WysiwygEditor::removeImage()
{
    QApplication::postEvent(m_ui->webView, new QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier));
}

void WysiwygEditor::recheckSpelling()
{
    walkSpelling(true);
}

void WysiwygEditor::checkLoadedSpelling(bool loaded)
{
    // A walk over the document that went is over; its saved selection went with it.
    m_spellingPause->stop();
    if (m_spellingSteps > 0) {
        endSpellingWalk(false);
    }
    m_spellingPending = loaded && !toPlainText().trimmed().isEmpty();
    startPendingSpellingWalk(false);
}

void WysiwygEditor::startPendingSpellingWalk(bool later)
{
    // The page checks words only once it is on the screen (painted) in the active window: a
    // window filled before it shows is checked when it does.
    if (!m_spellingPending || !m_painted || !m_ui->webView->isVisible() || !m_ui->webView->isActiveWindow()) {
        return;
    }
    m_spellingPending = false;
    if (later) {
        QTimer::singleShot(0, this, [this] { walkSpelling(false); });
    } else {
        walkSpelling(false);
    }
}

void WysiwygEditor::walkSpelling(bool everyPlace)
{
    if (!Speller::instance() || !Speller::instance()->isEnabled()) {
        return;
    }
    m_spellingPause->stop();
    const bool walking = m_spellingSteps > 0;
    // A walk under way keeps the selection it saved, and a walk over every place stays one.
    if (!walking) {
        m_spellingSelectionSaved = runScript(QLatin1String(kSaveSelectionScript)).toBool();
    }
    m_spellingStep = everyPlace || (walking && m_spellingStep == QWebPage::MoveToNextChar)
        ? QWebPage::MoveToNextChar
        : QWebPage::MoveToNextWord;
    // Never fewer steps than places in the text: the walk ends where the caret stops, and also
    // if something (the page taking the focus) put the caret back once.
    m_spellingSteps = 2 * (toPlainText().size() + 2);
    walkStep([this] {
        // The page's moves need a selection to move from (loaded text has none).
        if (!m_spellingSelectionSaved) {
            m_ui->webView->pageAction(QWebPage::SelectAll)->trigger();
        }
        m_ui->webView->pageAction(QWebPage::MoveToStartOfDocument)->trigger();
    });
    m_spellingMoved = true;
    const int walk = ++m_spellingWalk;
    QTimer::singleShot(kSpellingStepMs, Qt::PreciseTimer, this, [this, walk] { stepSpellingWalk(walk); });
}

void WysiwygEditor::stepSpellingWalk(int walk)
{
    if (walk != m_spellingWalk || m_spellingSteps <= 0) {
        return;
    }
    // Done at the end of the text, where the caret stops; the count only bounds the walk.
    if (!m_spellingMoved || --m_spellingSteps == 0) {
        // A word is checked as the caret leaves it: the last one too. The page takes the mark
        // off the word beside the caret, so a caret left at the start would hide the first
        // word's. Without a selection before and with the focus in another field, the page gets
        // none back (focusing it later puts the caret at the start, as without the walk); it is
        // cleared from inside the page, or the focus coming in would put one there at once. The
        // page the user types in keeps a caret at the start.
        QWidget* focus = m_ui->webView->window()->focusWidget();
        const bool noSelection = !m_spellingSelectionSaved && focus && focus != m_ui->webView;
        walkStep([this, noSelection] {
            if (noSelection) {
                m_ui->webView->setFocus(Qt::OtherFocusReason);
                m_ui->webView->page()->triggerAction(QWebPage::Unselect);
            } else {
                m_ui->webView->pageAction(QWebPage::MoveToStartOfDocument)->trigger();
            }
        });
        endSpellingWalk(true);
        emit spellingRechecked();
        return;
    }
    m_spellingMoved = false;
    walkStep([this] { m_ui->webView->pageAction(m_spellingStep)->trigger(); });
    QTimer::singleShot(kSpellingStepMs, Qt::PreciseTimer, this, [this, walk] { stepSpellingWalk(walk); });
}

void WysiwygEditor::endSpellingWalk(bool restoreSelection)
{
    m_spellingSteps = 0;
    ++m_spellingWalk;
    if (restoreSelection && m_spellingSelectionSaved) {
        walkStep([this] { runScript(QLatin1String(kRestoreSelectionScript)); });
    }
}

void WysiwygEditor::walkStep(const std::function<void()>& step)
{
    // The walk's own moves, told apart from a selection someone else places meanwhile.
    m_spellingMoving = true;
    // Placing a selection in a page that has none, or putting one back, takes the focus into the
    // page: a field the user is typing in keeps it.
    QWidget* window = m_ui->webView->window();
    const QPointer<QWidget> before = window->focusWidget();
    step();
    m_spellingMoving = false;
    if (before && before != m_ui->webView && window->focusWidget() == m_ui->webView) {
        before->setFocus(Qt::OtherFocusReason);
    }
}

void WysiwygEditor::pauseSpellingWalk()
{
    if (m_spellingSteps > 0) {
        m_pausedEveryPlace = m_spellingStep == QWebPage::MoveToNextChar;
        endSpellingWalk(true);
        m_spellingPause->start();
    } else if (m_spellingPause->isActive()) {
        m_spellingPause->start();
    }
}
