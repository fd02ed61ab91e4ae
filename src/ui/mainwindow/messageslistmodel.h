#pragma once

#include "ui/mainwindow/messageitem.h"

#include <QAbstractListModel>
#include <QList>

// The cards of the list mode, in the order they were added (the data store's order
// of the page). The model owns its items: a removed, cleared or replaced item is freed.
class MessagesListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit MessagesListModel(QObject* parent = nullptr);
    ~MessagesListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    MessageItem* item(int row) const;
    MessageItem* itemFromIndex(const QModelIndex& index) const;
    using QAbstractListModel::match;
    QModelIndexList match(int emailId) const;
    bool clear();
    // Takes ownership of the item.
    void insertRow(int row, MessageItem* item);
    void appendRow(MessageItem* item);
    void removeRow(int row);

private:
    QList<MessageItem*> m_items;
};
