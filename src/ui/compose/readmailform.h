#pragma once

#include <QModelIndex>
#include <QUrl>
#include <QWidget>

class Email;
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
    explicit ReadMailForm(QWidget* parent = nullptr);
    ~ReadMailForm() override;

    void setMessage(int emailId);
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
    QString createMessageHeader(const Email& email);
    void fillAttachmentsTree(int emailId);

    Ui::ReadMailForm* m_ui;
    QStandardItemModel* m_attachmentsModel;
    MessageViewActions* m_viewActions = nullptr;
    int m_emailId = 0;
    int m_profileId = 0;
    bool m_deleted = false;
};
