/*
 * Lays a clear button over the right end of a line edit and keeps it in step with the text. The
 * textChanged signal drives updateCloseButton, which shows or hides the button and reserves room
 * for it, while resizeEvent puts it back at the edge. A click empties the field, which hides the
 * button by the same path, and clearClicked goes out last.
 */
#include "ui/common/lineedit.h"

#include <QPixmap>
#include <QStyle>
#include <QToolButton>

namespace {
const char kClearIcon[] = ":/res/images/clear-search.png";
const char kButtonStyleSheet[] = "QToolButton { border: none; padding: 0px; }";
const char kPaddingStyleSheet[] = "QLineEdit { padding-right: %1px; } ";
} // namespace

LineEdit::LineEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_clearButton(new QToolButton(this))
{
    // Registers the images by hand, which resources linked in from a static library need before a
    // ":/" path can be opened.
    Q_INIT_RESOURCE(images);
    const QPixmap pixmap(QString::fromLatin1(kClearIcon));
    m_clearButton->setIcon(QIcon(pixmap));
    m_clearButton->setIconSize(pixmap.size());
    m_clearButton->setCursor(Qt::PointingHandCursor);
    m_clearButton->setStyleSheet(QString::fromLatin1(kButtonStyleSheet));
    m_clearButton->hide();

    // The text goes first, so the owner hears of the click with an empty field.
    connect(m_clearButton, &QToolButton::clicked, this, &QLineEdit::clear);
    connect(m_clearButton, &QToolButton::clicked, this, &LineEdit::clearClicked);
    connect(this, &QLineEdit::textChanged, this, &LineEdit::updateCloseButton);

    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize hint = minimumSizeHint();
    const int buttonSide = m_clearButton->sizeHint().height() + 2 * frameWidth + 2;
    setMinimumSize(qMax(hint.width(), buttonSide), qMax(hint.height(), buttonSide));
}

void LineEdit::updateCloseButton(const QString& text)
{
    m_clearButton->setVisible(!text.isEmpty());
    // Typed text never runs under the button.
    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    setStyleSheet(QString::fromLatin1(kPaddingStyleSheet).arg(m_clearButton->sizeHint().width() + frameWidth + 1));
}

void LineEdit::resizeEvent(QResizeEvent* /*event*/)
{
    const QSize size = m_clearButton->sizeHint();
    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    m_clearButton->resize(size);
    // right() is the width less one: width 200, frame 2 and button width 20 give x = 177, and 200
    // - 177 = 23 is the padding updateCloseButton sets.
    m_clearButton->move(rect().right() - frameWidth - size.width(), (rect().bottom() + 1 - size.height()) / 2);
}
