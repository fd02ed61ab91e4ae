/*
 * Paints one text in the middle of the widget and keeps mouse movements over it to itself.
 */
#include "entropydisplaywidget.h"

#include "ui_entropydisplaywidget.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
const int kTextMargin = 10;
}

EntropyDisplayWidget::EntropyDisplayWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui_EntropyDisplayWidget)
{
    m_ui->setupUi(this);
    m_text = tr("Please move the mouse in random directions to generate the entropy");
}

EntropyDisplayWidget::~EntropyDisplayWidget()
{
    delete m_ui;
}

void EntropyDisplayWidget::setText(const QString& text)
{
    m_text = text;
    // Paints at once instead of waiting for the event loop, so the new text shows even if the
    // caller stays busy.
    repaint();
}

void EntropyDisplayWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    QRect textRect = painter.fontMetrics().boundingRect(m_text);
    const QPoint centre = rect().center();
    textRect.translate(centre.x() - textRect.width() / 2, centre.y() - textRect.height() / 2);
    // Widens the rectangle evenly: a text of 200 by 20 pixels gets 220 by 40.
    textRect.adjust(-kTextMargin, -kTextMargin, kTextMargin, kTextMargin);
    painter.drawText(textRect, Qt::AlignCenter, m_text);
}

void EntropyDisplayWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Taken here, so the movement is not passed on to the parent.
    event->accept();
}
