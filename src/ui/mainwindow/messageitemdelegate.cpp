/*
 * Paints message cards by filling one hidden widget with a row's data and rendering it at the
 * row's place, instead of keeping a widget per message. The model supplies a MessageItem pointer
 * as display data. As the widget is shared by all rows, each paint must set every property again,
 * or a card would show what the previous one left.
 */
#include "ui/mainwindow/messageitemdelegate.h"

#include "ui/mainwindow/messageitem.h"
#include "ui/mainwindow/messageslistitemwidget.h"

#include <QDateTime>
#include <QPainter>

namespace {
const int kStandartFolder = 1;
const int kOutboxFolderId = 2;
const int kDraftsFolderId = 3;
const int kSentFolderId = 4;
} // namespace

MessageItemDelegate::MessageItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_widget(new MessagesListItemWidget)
{
}

MessageItemDelegate::~MessageItemDelegate()
{
    // A widget cannot have a plain QObject as parent, so the delegate owns it and deletes it here.
    delete m_widget;
}

QString MessageItemDelegate::cardDateText(const QDateTime& localDate, const QDate& todayUtc)
{
    return localDate.date() == todayUtc ? localDate.toString(QStringLiteral("hh:mm"))
                                        : localDate.toString(QStringLiteral("MM/dd/yyyy"));
}

void MessageItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const MessageItem* item = index.data(Qt::DisplayRole).value<MessageItem*>();
    if (!item) {
        return;
    }
    const int folder = item->folderId();
    // In Drafts, Outbox and Sent the card names the recipients. The type is tested too, because
    // ids are compared per type: folder 3 of another type still shows the sender.
    const bool outgoing = item->folderType() == kStandartFolder
        && (folder == kDraftsFolderId || folder == kOutboxFolderId || folder == kSentFolderId);
    m_widget->setAddress(outgoing ? item->toAddress() : item->fromAddress());
    m_widget->setEmailsCount(item->emailsCountInConversation());
    // A message without a sending date falls back to the date it was received.
    const QDateTime date = item->sendingDate().isNull() ? item->receivedDate() : item->sendingDate();
    m_widget->setDate(cardDateText(date, QDateTime::currentDateTimeUtc().date()));
    m_widget->setSubject(item->subject());
    m_widget->setExcerpt(item->excerpt());
    m_widget->setReadStatus(item->isRead());
    m_widget->setAttachmentStatusPixmap(item->isAttachmentExists());
    m_widget->setFavoriteStatus(item->isFavorite());
    m_widget->setImportance(item->importance());

    QPalette palette;
    QColor background;
    if (opt.state & QStyle::State_Selected) {
        background = QColor(51, 153, 255);
    } else {
        background = item->isRead() ? QColor(Qt::white) : QColor(242, 242, 242);
    }
    // The render call draws the window background from this palette role; selection wins over the
    // read and unread shades.
    palette.setColor(QPalette::Window, background);
    m_widget->setPalette(palette);
    m_widget->resize(opt.rect.size());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The widget renders from its own origin, so the painter is moved to the row; restore() undoes
    // this for the next one.
    painter->translate(opt.rect.topLeft());
    m_widget->render(painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter->restore();
}

QSize MessageItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const
{
    // The height follows the font: 16 pixels give 16 * 6 = 96, while 24 give 24 * 4 = 96 as well.
    const int fontHeight = option.fontMetrics.height();
    return QSize(150, fontHeight <= 20 ? fontHeight * 6 : fontHeight * 4);
}
