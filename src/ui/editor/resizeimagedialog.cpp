/*
 * Lets the user enter an image's width and height, with each box optionally pulling the other
 * along. setImageSize() stores the reference size that keepRatio() computes from, so it has to be
 * called before the ratio can be kept.
 */
#include "resizeimagedialog.h"

#include "ui_resizeimagedialog.h"

#include <QSignalBlocker>

ResizeImageDialog::ResizeImageDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui::ResizeImageDialog)
{
    m_ui->setupUi(this);
    connect(m_ui->widthSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &ResizeImageDialog::keepRatio);
    connect(m_ui->heightSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &ResizeImageDialog::keepRatio);
}

ResizeImageDialog::~ResizeImageDialog()
{
    delete m_ui;
}

void ResizeImageDialog::setImageSize(const QSize& size)
{
    m_size = size;
    // Without the blockers the first setValue() would run keepRatio() and alter the other box
    // halfway through.
    const QSignalBlocker width(m_ui->widthSpinBox);
    const QSignalBlocker height(m_ui->heightSpinBox);
    m_ui->widthSpinBox->setValue(size.width());
    m_ui->heightSpinBox->setValue(size.height());
}

int ResizeImageDialog::imageWidth() const
{
    return m_ui->widthSpinBox->value();
}

int ResizeImageDialog::imageHeight() const
{
    return m_ui->heightSpinBox->value();
}

void ResizeImageDialog::keepRatio(int newValue)
{
    // Until a size with two positive sides was given there is no ratio, and a zero height would
    // divide by zero.
    if (!m_ui->keepRatioCheckBox->isChecked() || m_size.width() <= 0 || m_size.height() <= 0) {
        return;
    }
    // Always from the size first given, so repeated edits do not drift.
    const double ratio = double(m_size.width()) / double(m_size.height());
    // With 800 x 600 given, a width of 400 sets the height to 300, and a height of 301 sets the
    // width to 401, the fraction being cut off.
    if (sender() == m_ui->widthSpinBox) {
        const QSignalBlocker blocker(m_ui->heightSpinBox);
        m_ui->heightSpinBox->setValue(int(newValue / ratio));
    } else if (sender() == m_ui->heightSpinBox) {
        const QSignalBlocker blocker(m_ui->widthSpinBox);
        m_ui->widthSpinBox->setValue(int(newValue * ratio));
    }
}
