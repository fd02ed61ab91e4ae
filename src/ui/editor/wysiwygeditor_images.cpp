// Resizing images in the editor: a dialog on double click, an overlay with a size
// grip on a press.
#include "wysiwygeditor.h"

#include "editorscripts.h"
#include "resizeimagedialog.h"
#include "share/tools/controls/dialogseam.h"
#include "translucentwidget.h"
#include "ui_wysiwygeditor.h"

#include <QApplication>
#include <QTimer>
#include <QWebElementCollection>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {
// How long handleResizeFinished waits before reading the image's geometry back, so the overlay
// lands where the page has laid the image out.
const int kOverlayRealignDelayMs = 100;

const char kClearSelectionScript[]
    = "function clearSelection() {if (window.getSelection) window.getSelection().removeAllRanges();else if "
      "(document.selection) document.selection.empty();} clearSelection();";
// Runs with the image as `this`; the collapsed range just behind it becomes the caret.
const char kCaretAfterNodeScript[]
    = "function placeCaretAfterNode(node) {if (typeof window.getSelection != \"undefined\") {var range = "
      "document.createRange();range.setStartAfter(node);range.collapse(true);var selection = "
      "window.getSelection();selection.removeAllRanges();selection.addRange(range);}} placeCaretAfterNode(this);";
} // namespace

// Takes a position in the view and returns the first image in document order whose rectangle holds
// it, or a null element, which callers must test for.
QWebElement WysiwygEditor::imageAt(const QPoint& pos) const
{
    QWebFrame* frame = m_ui->webView->page()->mainFrame();
    // Element geometry counts from the top of the document, the mouse position from the top of the
    // view: with the page scrolled down 300, a click at y 40 is tested at y 340.
    const QPoint point = pos + frame->scrollPosition();
    const QWebElementCollection images = frame->findAllElements(QStringLiteral("img"));
    for (const QWebElement& image : images) {
        if (image.geometry().contains(point)) {
            return image;
        }
    }
    return QWebElement();
}

bool WysiwygEditor::isOnScrollBar(const QPoint& pos) const
{
    QWebFrame* frame = m_ui->webView->page()->mainFrame();
    return frame->scrollBarGeometry(Qt::Vertical).contains(pos)
        || frame->scrollBarGeometry(Qt::Horizontal).contains(pos);
}

void WysiwygEditor::onWebViewDoubleClicked(const QPoint& pos)
{
    if (m_translucentWidget && m_translucentWidget->isVisible()) {
        m_translucentWidget->hide();
    }
    QWebElement image = imageAt(pos);
    if (image.isNull()) {
        return;
    }
    ResizeImageDialog dialog(nullptr);
    dialog.setImageSize(image.geometry().size());
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    // QWebElement is a handle to the page's node, so setting attributes on this local copy changes
    // the document itself.
    image.setAttribute(QStringLiteral("width"), QString::number(dialog.imageWidth()));
    image.setAttribute(QStringLiteral("height"), QString::number(dialog.imageHeight()));
    image.evaluateJavaScript(QLatin1String(kClearSelectionScript));
    image.evaluateJavaScript(QLatin1String(kCaretAfterNodeScript));
}

void WysiwygEditor::onWebViewMousePressed(const QPoint& pos)
{
    // A press on a scroll bar keeps the overlay up, and onScrollRequested then moves it along with
    // the image.
    if (isOnScrollBar(pos)) {
        return;
    }
    // Hiding comes first because showTranslucentWidget returns early while the overlay is visible,
    // which would leave it on the previous image.
    if (m_translucentWidget && m_translucentWidget->isVisible()) {
        m_translucentWidget->hide();
    }
    QWebElement image = imageAt(pos);
    if (image.isNull()) {
        return;
    }
    m_selectedImage = image;
    m_selectedImage.evaluateJavaScript(QLatin1String(EditorScripts::kSelectNode));
    showTranslucentWidget();
}

void WysiwygEditor::onWebViewMouseMoved(const QPoint& pos)
{
    if (isOnScrollBar(pos)) {
        // Override cursors stack up, so only the first move onto the bar pushes one and a single
        // restore brings the old cursor back.
        if (!QApplication::overrideCursor()) {
            QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        }
    } else if (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

void WysiwygEditor::showTranslucentWidget()
{
    // Created once, as a child of the web view: its geometry is in view coordinates and the view
    // deletes it.
    if (!m_translucentWidget) {
        m_translucentWidget = new TranslucentWidget(m_ui->webView);
        connect(m_translucentWidget, &TranslucentWidget::resizeFinished, this, &WysiwygEditor::handleResizeFinished);
    }
    if (m_translucentWidget->isVisible()) {
        return;
    }
    updateTranslucentWidget();
    m_translucentWidget->show();
}

void WysiwygEditor::updateTranslucentWidget()
{
    if (!m_translucentWidget) {
        return;
    }
    const QPoint scroll = m_ui->webView->page()->mainFrame()->scrollPosition();
    // The reverse of imageAt: an image at document y 340 on a page scrolled by 300 gets its
    // overlay at y 40.
    m_translucentWidget->setGeometry(m_selectedImage.geometry().translated(-scroll));
}

void WysiwygEditor::handleResizeFinished()
{
    m_selectedImage.setAttribute(QStringLiteral("width"), QString::number(m_translucentWidget->width()));
    m_selectedImage.setAttribute(QStringLiteral("height"), QString::number(m_translucentWidget->height()));
    // The page may lay the image out differently from the size dragged, so the overlay is fitted
    // again from the real geometry.
    QTimer::singleShot(kOverlayRealignDelayMs, this, &WysiwygEditor::updateTranslucentWidget);
}

void WysiwygEditor::onScrollRequested(int, int, const QRect&)
{
    if (m_translucentWidget && m_translucentWidget->isVisible()) {
        updateTranslucentWidget();
    }
}
