/*
 * Paints a half-transparent yellow rectangle with a size grip in its lower right corner, and
 * passes the grip's resizeFinished() on as its own signal.
 */
#include "translucentwidget.h"

#include "sizegrip.h"
#include "ui_translucentwidget.h"

#include <QPainter>

TranslucentWidget::TranslucentWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::TranslucentWidget)
{
    m_ui->setupUi(this);
    // QSizeGrip resizes the nearest parent that is a sub-window or a top-level window; this flag
    // makes that parent the overlay.
    setWindowFlags(windowFlags() | Qt::SubWindow);
    setAttribute(Qt::WA_TranslucentBackground);
    m_sizeGrip = new SizeGrip(this);
    m_ui->gridLayout->addWidget(m_sizeGrip, 0, 0, Qt::AlignBottom | Qt::AlignRight);
    connect(m_sizeGrip, &SizeGrip::resizeFinished, this, &TranslucentWidget::resizeFinished);
}

TranslucentWidget::~TranslucentWidget()
{
    delete m_ui;
}

void TranslucentWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 0, 127));
    painter.drawRect(rect());
}
