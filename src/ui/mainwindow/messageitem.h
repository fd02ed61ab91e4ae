/*
 * Keeps a message together with the addresses, folder and counts that its card needs, so painting
 * reads them from memory. Read, favorite and importance are kept inside the held Email and not
 * beside it, while recipients come from the address list, which is set separately. The excerpt is
 * built on first request and kept until setEmail brings a different body.
 */
#pragma once

#include "database/address.h"
#include "database/email.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// The data of one card of the message list: the stored message, its addresses and
// what the card shows beside them.
class MessageItem
{
public:
    MessageItem();

    // Replaces the whole Email, so flags set earlier through setRead, setFavorite or setImportance
    // give way to those of the new one.
    void setEmail(const Email& email);
    const Email& email() const { return m_email; }
    int emailId() const { return m_email.id(); }
    QString fromAddress() const { return m_email.fromAddress(); }
    QString toAddress() const;
    void setAddressList(const QList<Address>& addresses) { m_addressList = addresses; }
    QList<Address> addressList() const { return m_addressList; }
    QDateTime sendingDate() const { return m_email.sendingDate().toLocalTime(); }
    QDateTime receivedDate() const { return m_email.receivedDate().toLocalTime(); }
    QDateTime visibleDate() const { return m_email.visibleDate().toLocalTime(); }
    QString subject() const { return m_email.subject(); }
    QString text() const;
    // The plain excerpt a card shows; worked out once per message, not on every paint.
    QString excerpt() const;

    int emailsCountInConversation() const { return m_emailsCountInConversation; }
    void setEmailsCountInConversation(int count) { m_emailsCountInConversation = count; }
    int itemType() const { return m_itemType; }
    void setItemType(int type) { m_itemType = type; }
    // Left at 0, the type matches no standard folder for the delegate, and the card shows the
    // sender.
    int folderType() const { return m_folderType; }
    void setFolderType(int type) { m_folderType = type; }
    int folderId() const { return m_folderId; }
    void setFolderId(int id) { m_folderId = id; }

    bool isSpam() const { return m_email.isSpam(); }
    bool isFavorite() const { return m_email.isMarked(); }
    void setFavorite(bool favorite) { m_email.setMarked(favorite); }
    bool isDeleted() const { return m_email.isDeleted(); }
    bool isRead() const { return m_email.isRead(); }
    void setRead(bool read) { m_email.setRead(read); }
    bool isAttachmentExists() const { return m_attachmentExists; }
    void setAttachmentStatus(bool exists) { m_attachmentExists = exists; }
    MessageImportance importance() const { return m_email.importance(); }
    void setImportance(MessageImportance importance) { m_email.setImportance(importance); }

private:
    Email m_email;
    QList<Address> m_addressList;
    int m_itemType = 0;
    int m_folderType = 0;
    int m_folderId = 0;
    bool m_attachmentExists = false;
    int m_emailsCountInConversation = 0;
    mutable QString m_excerpt;
    // Mutable because the const excerpt() fills the cache while painting; true only while
    // m_excerpt belongs to the body in m_email.
    mutable bool m_excerptReady = false;
};

// Lets the model hand the pointer over in a QVariant, which does not own it: the item must outlive
// its use by the view.
Q_DECLARE_METATYPE(MessageItem*)
