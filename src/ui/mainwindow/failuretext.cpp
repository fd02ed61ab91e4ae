#include "ui/mainwindow/failuretext.h"

#include "share/tools/controls/tooltiptext.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextDocument>

FailureText::FailureText(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    setStyleSheet(QStringLiteral("QPlainTextEdit { color: #b00020; background: transparent; }"));
    setFocusPolicy(Qt::ClickFocus);
    fitHeight();
    hide();
}

void FailureText::setText(const QString& text)
{
    setPlainText(text);
    setToolTip(ToolTipText::fromPlainText(text));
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
        fitHeight();
    }
}

void FailureText::fitHeight()
{
    const QMargins margins = contentsMargins();
    setFixedHeight(fontMetrics().lineSpacing() * kLines + margins.top() + margins.bottom());
}
