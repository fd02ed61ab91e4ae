#include "ui/mainwindow/failuretext.h"

#include "share/tools/controls/tooltiptext.h"
#include "share/tools/outsidetext.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMimeData>
#include <QTextLayout>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QtMath>

namespace {
// The text's first `head` and last `tail` characters around the mark, whole characters as a
// reader sees them (no pair split, no letter cut from its accents); `cutAt` takes the mark's place.
QString withoutMiddle(const QString& text, int head, int tail, int* cutAt = nullptr)
{
    head = OutsideText::cut(text, head).size();
    if (tail > 0) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(text.size() - tail);
        if (!graphemes.isAtBoundary()) {
            tail = text.size() - graphemes.toNextBoundary();
        }
    }
    if (cutAt) {
        *cutAt = head;
    }
    return text.left(head) + OutsideText::kCutMark + text.right(tail);
}
} // namespace

FailureText::FailureText(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area takes the lines its shown text needs.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    setStyleSheet(QStringLiteral("QPlainTextEdit { color: #b00020; background: transparent; }"));
    setFocusPolicy(Qt::ClickFocus);
    fit();
    hide();
}

void FailureText::setText(const QString& text)
{
    m_text = text;
    // The whole text, also where the area leaves out its middle.
    setToolTip(ToolTipText::fromPlainText(text));
    m_fittedWidth = -1;
    fit();
    setVisible(!text.isEmpty());
}

QSize FailureText::sizeHint() const
{
    return QSize(0, height());
}

QSize FailureText::minimumSizeHint() const
{
    return QSize(0, height());
}

void FailureText::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_fittedWidth = -1;
        fit();
    }
}

void FailureText::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    if (viewport()->width() != m_fittedWidth) {
        fit();
    }
}

QMimeData* FailureText::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    if (m_cutAt >= 0 && selection.selectionStart() <= m_cutAt && selection.selectionEnd() > m_cutAt) {
        auto* data = new QMimeData;
        data->setText(m_text);
        return data;
    }
    return QPlainTextEdit::createMimeDataFromSelection();
}

// As the document lays out its blocks: the viewport's width, no margin.
int FailureText::lineCount(const QString& text, int width) const
{
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(wordWrapMode());
    int lines = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, document()->defaultFont());
        layout.setTextOption(option);
        layout.beginLayout();
        int own = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++own;
        }
        layout.endLayout();
        lines += qMax(1, own);
    }
    return lines;
}

void FailureText::fit()
{
    const int width = viewport()->width();
    m_fittedWidth = width;
    QString shown = m_text;
    m_cutAt = -1;
    // Not laid out yet: fitted when it gets its width.
    if (width > 0 && !m_text.isEmpty() && lineCount(m_text, width) > kMaxLines) {
        // The most characters that fit, half from each end.
        int fits = 0;
        int low = 1;
        int high = m_text.size() - 1;
        while (low <= high) {
            const int kept = (low + high) / 2;
            if (lineCount(withoutMiddle(m_text, kept - kept / 2, kept / 2), width) <= kMaxLines) {
                fits = kept;
                low = kept + 1;
            } else {
                high = kept - 1;
            }
        }
        shown = withoutMiddle(m_text, fits - fits / 2, fits / 2, &m_cutAt);
    }
    if (shown != toPlainText()) {
        setPlainText(shown);
    }
    // As tall as the document lays the shown text out, and a pixel more: the view counts its
    // last line shown only with a pixel left below it.
    qreal textHeight = QFontMetricsF(document()->defaultFont()).lineSpacing();
    if (width > 0 && !shown.isEmpty()) {
        textHeight = 0;
        for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
            textHeight += document()->documentLayout()->blockBoundingRect(block).height();
        }
    }
    const QMargins margins = contentsMargins();
    const int height = qCeil(textHeight) + 1 + margins.top() + margins.bottom();
    if (height != this->height() || maximumHeight() != height) {
        setFixedHeight(height);
        updateGeometry();
    }
}
