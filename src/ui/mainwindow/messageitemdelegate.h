#pragma once

#include <QStyledItemDelegate>

class MessagesListItemWidget;

// Paints each card of the message list by filling one card widget and rendering it.
class MessageItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit MessageItemDelegate(QObject* parent = nullptr);
    ~MessageItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card as the last paint left it (tests read it).
    const MessagesListItemWidget* cardWidget() const { return m_widget; }

    // "hh:mm" for a date on the current UTC day, else "MM/dd/yyyy".
    static QString cardDateText(const QDateTime& localDate, const QDate& todayUtc);

private:
    MessagesListItemWidget* m_widget;
};
