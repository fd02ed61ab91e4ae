/*
 * Wraps the text anew at each paint and elides the last line that fits; the paint also updates
 * m_elided, so after setText() isElided() keeps its old value until then.
 */
#include "ui/mainwindow/elidedlabel.h"

#include <QPainter>
#include <QTextLayout>

ElidedLabel::ElidedLabel(QWidget* parent)
    : ElidedLabel(QString(), parent)
{
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QFrame(parent)
    , m_content(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text)
{
    m_content = text;
    update();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineSpacing = metrics.lineSpacing();
    int y = 0;
    bool elided = false;
    QTextLayout layout(m_content, painter.font());
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width());
        // Draws a whole line only if another fits below it. With height 40 and spacing 16, the
        // line at 0 passes (40 >= 32) and the one at 16 fails (40 < 48), so it becomes the last.
        if (height() >= y + 2 * lineSpacing) {
            line.draw(&painter, QPoint(0, y));
            y += lineSpacing;
            continue;
        }
        const QString lastLine = m_content.mid(line.textStart());
        painter.drawText(QPoint(0, y + metrics.ascent()), metrics.elidedText(lastLine, Qt::ElideRight, width()));
        // One more line to lay out means text was left over.
        elided = layout.createLine().isValid();
        break;
    }
    layout.endLayout();
    if (elided != m_elided) {
        m_elided = elided;
        emit elisionChanged(elided);
    }
}
