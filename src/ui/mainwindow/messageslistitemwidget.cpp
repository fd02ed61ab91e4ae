/*
 * Fills the labels of one message card, turning a message's values into text, pictures, font
 * weight and visibility. The getters read back what a label shows, which need not equal the value
 * passed to the setter. One widget serves card after card, so a setter that is skipped leaves the
 * previous card's value in place. For the same reason the setters that hide a label also show it
 * again.
 */
#include "ui/mainwindow/messageslistitemwidget.h"

#include "share/tools/outsidetext.h"
#include "ui/common/common.h"
#include "ui/common/messageexcerpt.h"
#include "ui_messageslistitemwidget.h"

#include <QPainter>
#include <QStyleOption>

namespace {
// Forces the picture to 16 by 16 pixels, stretching one that is not square. A name missing from
// the resource gives a null pixmap, which leaves the label blank.
QPixmap smallPixmap(const QString& name)
{
    return QPixmap(QStringLiteral(":/res/images/") + name)
        .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void setBold(QWidget* widget, bool bold)
{
    // Works on a copy of the current font and changes only its weight, so the size given in the
    // constructor survives every switch between read and unread.
    QFont font = widget->font();
    font.setBold(bold);
    widget->setFont(font);
}
} // namespace

MessagesListItemWidget::MessagesListItemWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui_MessagesListItemWidget)
{
    // The card's pictures live in a static library: their resource is registered by hand.
    Q_INIT_RESOURCE(images);
    // Creates the labels, so it must come before the lines below that use them.
    m_ui->setupUi(this);
    // These two pictures are loaded once; setAttachmentStatusPixmap and setFavoriteStatus only
    // switch their labels on and off.
    m_ui->attachmentLabel->setPixmap(smallPixmap(QStringLiteral("attachment.png")));
    m_ui->favoriteLabel->setPixmap(smallPixmap(QStringLiteral("favorite.png")));
    setFontSizeForWidget(m_ui->addressLabel, FontSize12);
    setFontSizeForWidget(m_ui->dateLabel, FontSize12);
    setFontSizeForWidget(m_ui->subjectLabel, FontSize12);
    setFontSizeForWidget(m_ui->textLabel, FontSize10);
}

MessagesListItemWidget::~MessagesListItemWidget()
{
    // The form is not a QObject, so no parent frees it; the labels are children of the card and go
    // with it.
    delete m_ui;
}

// The sender's words: shown so that they read in their order, a line of them at most (a card is
// painted on every scroll, and laying out a megabyte of subject costs a quarter of a second).
void MessagesListItemWidget::setAddress(const QString& address)
{
    m_ui->addressLabel->setText(OutsideText::shown(address));
}

QString MessagesListItemWidget::fromAddress() const
{
    return m_ui->addressLabel->text();
}

void MessagesListItemWidget::setEmailsCount(int count)
{
    // Shown from two messages up: 3 gives "(3)", while 1 or 0 clears and hides the label.
    if (count > 1) {
        m_ui->emailsCountLabel->setText(QStringLiteral("(%1)").arg(count));
        m_ui->emailsCountLabel->show();
        return;
    }
    m_ui->emailsCountLabel->clear();
    m_ui->emailsCountLabel->hide();
}

void MessagesListItemWidget::setDate(const QString& date)
{
    m_ui->dateLabel->setText(date);
}

QString MessagesListItemWidget::date() const
{
    return m_ui->dateLabel->text();
}

void MessagesListItemWidget::setSubject(const QString& subject)
{
    m_ui->subjectLabel->setText(OutsideText::shown(subject));
}

QString MessagesListItemWidget::subject() const
{
    return m_ui->subjectLabel->text();
}

void MessagesListItemWidget::setText(const QString& body)
{
    setExcerpt(messageExcerpt(body, QString()));
}

void MessagesListItemWidget::setExcerpt(const QString& excerpt)
{
    m_ui->textLabel->setText(excerpt);
}

QString MessagesListItemWidget::text() const
{
    return m_ui->textLabel->text();
}

void MessagesListItemWidget::setReadStatus(bool read)
{
    m_ui->iconLabel->setPixmap(smallPixmap(read ? QStringLiteral("icon-read.png") : QStringLiteral("icon-unread.png")));
    setBold(m_ui->addressLabel, !read);
    setBold(m_ui->emailsCountLabel, !read);
    setBold(m_ui->subjectLabel, !read);
}

void MessagesListItemWidget::setAttachmentStatusPixmap(bool exists)
{
    m_ui->attachmentLabel->setVisible(exists);
}

void MessagesListItemWidget::setFavoriteStatus(bool favorite)
{
    m_ui->favoriteLabel->setVisible(favorite);
}

void MessagesListItemWidget::setImportance(MessageImportance importance)
{
    // Hiding leaves the old picture in the label, so the other levels set theirs before showing
    // it. Whatever is neither normal nor high gets the low picture.
    if (importance == NormalImportance) {
        m_ui->importanceLabel->hide();
        return;
    }
    m_ui->importanceLabel->setPixmap(smallPixmap(
        importance == HighImportance ? QStringLiteral("importance-high.png") : QStringLiteral("importance-low.png")));
    m_ui->importanceLabel->show();
}

// A plain QWidget ignores its style sheet's border unless the style draws it.
void MessagesListItemWidget::paintEvent(QPaintEvent* /*event*/)
{
    QStyleOption option;
    // Gives the style this widget's rectangle, palette and state to draw with.
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
