#pragma once

#include "database/address.h"
#include "database/attachment.h"
#include "database/email.h"
#include "ui/compose/messagecontenteditor.h"

#include <QList>
#include <QModelIndex>
#include <QUrl>
#include <QWidget>

class DbManager;
class MessageViewActions;
class QStandardItemModel;
namespace Ui {
class ReadMailForm;
}

// The window in which one stored message is read: its header, its file
// attachments and its body (or whole thread) rendered by MessageContentEditor.
// Reply, forward, print and the move to Trash and back are asked of the owner
// through signals; only the permanent delete is carried out here. Remote
// images stay blocked until the user presses "Show", which unblocks the
// message for good.
class ReadMailForm : public QWidget
{
    Q_OBJECT

public:
    // What the window shows of a message, read from the store on any thread's connection.
    struct Message
    {
        bool ok = false;
        // Not ok: the store could not be read (why), or the message is gone.
        bool failed = false;
        QString reason;
        QList<Address> addresses;
        QList<Attachment> attachments;
        MessageContentEditor::Content content;
    };

    explicit ReadMailForm(QWidget* parent = nullptr);
    ~ReadMailForm() override;

    static Message read(DbManager& db, int emailId);
    // Reads the message on the window thread's connection and shows it; an unread one is asked
    // to be marked read.
    void setMessage(int emailId);
    // Shows what was read elsewhere; asks for nothing.
    void showMessage(const Message& message);
    int getEmailId() const { return m_emailId; }
    // The shown message's account and whether it was in Trash, as last read.
    int getProfileId() const { return m_profileId; }
    bool showsDeleted() const { return m_deleted; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void closeRequested();
    void linkClicked(const QUrl& url);
    // messageType: 0 reply, 1 reply to all, 2 forward.
    void sendRequested(int emailId, int messageType);
    void printRequested(int emailId);
    void toggleDeletedStateRequested(int emailId);
    // The store's changes the window asks for, written by the main window off its thread: the
    // message shown is unread and now read, is to go for good (the user agreed), or may load its
    // remote content (it is shown again once stored).
    void markReadRequested(int emailId);
    void deletePermanentlyRequested(int emailId);
    void remoteContentRequested(int emailId);

public slots:
    void openAttachmentWithDefaultProgram(const QModelIndex& index);
    void contextMenuOfAttachmentsTree(const QPoint& pos);
    void replyEmail();
    void replyAllEmail();
    void forwardEmail();
    void printEmail();
    void deleteOrUndeleteEmail();
    void deletePermanentlyEmail();
    void setMessageHeaderHeight();
    void onRemoteContentBlocked();
    void onUnblockRemoteContentClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setDeleteButtonsStatus(bool deleted);
    QString createMessageHeader(const Email& email, const QList<Address>& addresses);
    void fillAttachmentsTree(const QList<Attachment>& attachments);

    Ui::ReadMailForm* m_ui;
    QStandardItemModel* m_attachmentsModel;
    MessageViewActions* m_viewActions = nullptr;
    int m_emailId = 0;
    int m_profileId = 0;
    bool m_deleted = false;
};
