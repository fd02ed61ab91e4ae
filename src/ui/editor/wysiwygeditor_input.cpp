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

const char kSaveSelectionScript[]
    = "(function() { var s = window.getSelection();"
      " window.brevantSpellingRange = s.rangeCount ? s.getRangeAt(0).cloneRange() : null; })();";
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
    if (!Speller::instance() || !Speller::instance()->isEnabled()) {
        return;
    }
    // Landing at a word's end does not always clear its old marks: the caret visits every place.
    const int steps = toPlainText().size() + 2;
    const bool walking = m_spellingSteps > 0;
    m_spellingSteps = steps;
    if (!walking) {
        runScript(QLatin1String(kSaveSelectionScript));
    }
    m_ui->webView->pageAction(QWebPage::MoveToStartOfDocument)->trigger();
    if (!walking) {
        QTimer::singleShot(0, this, &WysiwygEditor::stepSpellingWalk);
    }
}

void WysiwygEditor::stepSpellingWalk()
{
    if (m_spellingSteps <= 0) {
        return;
    }
    if (--m_spellingSteps == 0) {
        runScript(QLatin1String(kRestoreSelectionScript));
        emit spellingRechecked();
        return;
    }
    m_ui->webView->pageAction(QWebPage::MoveToNextChar)->trigger();
    QTimer::singleShot(0, this, &WysiwygEditor::stepSpellingWalk);
}
