// Opening stored messages in their own windows, replies and forwards in compose windows, what
// those windows report back, printing, and saving a message as a PDF file.
#include "database/dbmanager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "ui/common/common.h"
#include "ui/common/maillink.h"
#include "ui/common/storefailure.h"
#include "ui/compose/printmanager.h"
#include "ui/compose/readmailform.h"
#include "ui/compose/sendmailform.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QStandardItemModel>

static Log::Logger l("MainWindow");

namespace {
// A window closed without asking to be deleted is only hidden: it comes back on the next open.
void bringBack(QWidget* window)
{
    if (!window->isVisible()) {
        window->show();
    }
    window->activateWindow();
}

template <typename Form>
void forgetForm(QMap<int, QPointer<Form>>& forms, const Form* form)
{
    for (auto it = forms.begin(); it != forms.end();) {
        it = it.value() == form ? forms.erase(it) : std::next(it);
    }
}

// The open window of a message; an entry whose window went some other way is dropped, so the
// message can be opened again.
template <typename Form>
Form* openForm(QMap<int, QPointer<Form>>& forms, int emailId)
{
    const auto it = forms.find(emailId);
    if (it == forms.end()) {
        return nullptr;
    }
    if (it.value().isNull()) {
        forms.erase(it);
        return nullptr;
    }
    return it.value();
}
} // namespace

void MainWindow::openMessage(const QModelIndex& index)
{
    if (!index.isValid()) {
        return;
    }
    const int emailId = emailIdFromItemIndex(index);
    // The row knows the message's type: no read of the store in the click.
    int type = 0;
    if (currentViewMode() == ListViewMode) {
        const MessageItem* item = m_messagesListModel->itemFromIndex(index);
        type = item ? int(item->email().type()) : 0;
    } else if (const QStandardItem* item = m_messagesTableModel->item(index.row(), 0)) {
        type = item->data(TypeRole).toInt();
    }
    // Drafts and Outbox messages are edited again; in Trash they are only read.
    if ((type == Drafts || type == Outbox) && !isDeletedFromMessageIndex(index.siblingAtColumn(0))) {
        showSendDraftDialog(emailId);
    } else {
        showReadMessageDialog(emailId);
    }
}

void MainWindow::showReadMessageDialog(int emailId)
{
    openMessage(emailId);
}

void MainWindow::openMessage(int emailId)
{
    if (emailId < 1) {
        return;
    }
    if (ReadMailForm* form = openForm(m_readMailForms, emailId)) {
        bringBack(form);
        return;
    }
    auto* form = new ReadMailForm(this);
    m_readMailForms.insert(emailId, form);
    connect(form, &ReadMailForm::closeRequested, this, &MainWindow::deleteForm);
    connect(form, &ReadMailForm::linkClicked, this, &MainWindow::processClickedLinks);
    connect(form, &ReadMailForm::sendRequested, this, &MainWindow::onSendRequested);
    connect(form, &ReadMailForm::printRequested, this, &MainWindow::showPrintMessageDialog);
    connect(form, &ReadMailForm::toggleDeletedStateRequested, this, &MainWindow::onToggleDeletedStateRequested);
    // The window's changes of the message are written by the store writer, in their turn.
    connect(form, &ReadMailForm::markReadRequested, this, &MainWindow::onReadWindowShowed);
    connect(form, &ReadMailForm::remoteContentRequested, this, [this, form](int id) { allowRemoteContent(id, form); });
    connect(form, &ReadMailForm::deletePermanentlyRequested, this, [this, form](int id) {
        removeEmailsPermanently(form->getProfileId(), { id }, tr("The message of %1 could not be deleted permanently."),
            tr("The message of %1 could not be deleted permanently."));
    });
    // A row the list shows unread is marked read now, in the order the user asked it (a folder's
    // change asked next comes after it), and so is one shown read while a Mark All Unread of its
    // account waits; any other once the store says it is unread.
    const QModelIndex row = indexOfEmail(emailId);
    const bool markedNow = row.isValid() && (!isReadFromMessageIndex(row) || unreadChangeWaits(emailId));
    if (markedNow) {
        onReadWindowShowed(emailId);
    }
    form->show();
    const QPointer<ReadMailForm> opened(form);
    messageReader()->read(QStringLiteral("open %1").arg(emailId),
        [this, opened, emailId, markedNow](DbManager& db) -> std::function<void()> {
            const ReadMailForm::Message message = ReadMailForm::read(db, emailId);
            return [this, opened, emailId, markedNow, message] {
                if (!opened) {
                    // Closed before its message was read.
                    emit messageOpened(emailId, false);
                    return;
                }
                if (!message.ok) {
                    // No empty window: a message gone meanwhile (deleted for good, its account
                    // removed) just closes it, a store that cannot be read says why.
                    opened->close();
                    if (message.failed) {
                        showStoreFailure(this, tr("The message could not be opened."), message.reason);
                    }
                    emit messageOpened(emailId, false);
                    return;
                }
                if (!markedNow && !message.content.email.isRead()) {
                    onReadWindowShowed(emailId);
                }
                opened->showMessage(message);
                emit messageOpened(emailId, true);
            };
        });
}

void MainWindow::showSendDraftDialog(int emailId)
{
    if (emailId <= 0) {
        return;
    }
    if (SendMailForm* form = openForm(m_sendMailForms, emailId)) {
        bringBack(form);
        return;
    }
    auto* form = new SendMailForm(this);
    m_sendMailForms.insert(emailId, form);
    sendMailFormConnections(form);
    form->setMessage(emailId);
    form->show();
}

void MainWindow::openComposeFor(int emailId, int mode)
{
    if (emailId < 1) {
        return;
    }
    auto* form = new SendMailForm(this);
    sendMailFormConnections(form);
    form->setMessage(emailId, SendMailForm::MessageType(mode));
    form->show();
}

void MainWindow::replyEmail(int emailId)
{
    openComposeFor(emailId, ReplyMode);
}

void MainWindow::replyAllEmail(int emailId)
{
    openComposeFor(emailId, ReplyAllMode);
}

void MainWindow::forwardEmail(int emailId)
{
    openComposeFor(emailId, ForwardMode);
}

void MainWindow::replyEmail(const QModelIndex& index)
{
    replyEmail(emailIdFromItemIndex(index));
}

void MainWindow::replyAllEmail(const QModelIndex& index)
{
    replyAllEmail(emailIdFromItemIndex(index));
}

void MainWindow::forwardEmail(const QModelIndex& index)
{
    forwardEmail(emailIdFromItemIndex(index));
}

void MainWindow::onReplyBtnClicked()
{
    const QModelIndex index = currentMessageItemIndex();
    if (index.isValid()) {
        replyEmail(index);
    }
}

void MainWindow::onReplyAllBtnClicked()
{
    const QModelIndex index = currentMessageItemIndex();
    if (index.isValid()) {
        replyAllEmail(index);
    }
}

void MainWindow::onForwardBtnClicked()
{
    const QModelIndex index = currentMessageItemIndex();
    if (index.isValid()) {
        forwardEmail(index);
    }
}

void MainWindow::onSendRequested(int emailId, int messageType)
{
    switch (messageType) {
    case ReplyMode:
        replyEmail(emailId);
        break;
    case ReplyAllMode:
        replyAllEmail(emailId);
        break;
    case ForwardMode:
        forwardEmail(emailId);
        break;
    default:
        break;
    }
}

void MainWindow::showSendMailToDialog(const QString& toAddress, const QString& subject)
{
    MailLink link;
    link.to = toAddress;
    link.subject = subject;
    showMailLinkDialog(link);
}

void MainWindow::showSendMailLinkDialog(const QUrl& url, const QString& subject)
{
    MailLink link = MailLink::fromUrl(url);
    if (link.subject.isEmpty()) {
        link.subject = subject;
    }
    showMailLinkDialog(link);
}

void MainWindow::showMailLinkDialog(const MailLink& link)
{
    if (!SendMailForm::accountToWriteFrom(this)) {
        return;
    }
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    auto* form = new SendMailForm(this);
    form->fillProfiles(profileId);
    sendMailFormConnections(form);
    form->setMailLink(link);
    form->show();
}

// A sent message first refreshes the Outbox counts, then shows the current folder afresh.
void MainWindow::sendMailFormConnections(SendMailForm* form)
{
    connect(form, &SendMailForm::draftSaved, this, &MainWindow::onDraftSaved);
    connect(form, &SendMailForm::messageSent, this, &MainWindow::onMessageSent);
    connect(form, &SendMailForm::messageSent, this, &MainWindow::selectMailbox);
    connect(form, &SendMailForm::closeRequested, this, &MainWindow::deleteForm);
    connect(form, &SendMailForm::mailtoRequested, this, &MainWindow::showSendMailToDialog);
}

// Refreshes one standard folder's count in every account; a missing row ends the walk.
bool MainWindow::updateStandardFolderCounts(int folderId)
{
    for (int row = 0; row < m_accountsTreeModel->rowCount(); ++row) {
        const int profileId = m_accountsTreeModel->item(row)->data(TreeItemIdRole).toInt();
        QStandardItem* account = profileItem(profileId);
        QStandardItem* folder = account ? folderItem(account, folderId, true) : nullptr;
        if (!folder) {
            return false;
        }
        updateUnreadEmailsCount(account, folder);
    }
    return true;
}

void MainWindow::onDraftSaved()
{
    if (updateStandardFolderCounts(StandartFolderDrafts)) {
        // The list shown is read again off the window's thread and changes in place, under the
        // user's selection.
        refillWithPageRead(QStringLiteral("draft saved"), [this] { fillMessagesViewForCurrentFolder(); });
    }
}

void MainWindow::onMessageSent()
{
    if (updateStandardFolderCounts(StandartFolderOutbox)) {
        updateEmailsCountDraftAndOutbox();
    }
}

void MainWindow::deleteForm()
{
    QObject* form = sender();
    if (auto* read = qobject_cast<ReadMailForm*>(form)) {
        forgetForm(m_readMailForms, read);
        read->deleteLater();
    } else if (auto* compose = qobject_cast<SendMailForm*>(form)) {
        forgetForm(m_sendMailForms, compose);
        compose->deleteLater();
    }
}

void MainWindow::showPrintMessageDialog(int emailId)
{
    PrintManager printer;
    printer.printEmailWithDialog(emailId);
}

void MainWindow::showPrintMessagesDialog()
{
    l.trace(this) << "+++++++++++++++ showPrintMessageDialog() [START] +++++++++++++++++";
    QList<int> ids;
    for (const QModelIndex& index : selectedMessageRowIndexes()) {
        const int emailId = emailIdFromItemIndex(index);
        if (emailId > 0) {
            ids << emailId;
        }
    }
    PrintManager printer;
    printer.printEmailsWithDialog(ids);
    l.trace(this) << "+++++++++++++++ showPrintMessageDialog() [END] +++++++++++++++++";
}

void MainWindow::setPrintButtonStatus()
{
    m_ui->printButton->setEnabled(selectedMessageRowIndexes().size() == 1);
}

// The PDF holds the message the file is named after (the clicked row's), with its header.
bool MainWindow::saveMessageToPdf(const QModelIndex& index)
{
    if (!index.isValid()) {
        return false;
    }
    const int emailId = emailIdFromItemIndex(index);
    bool ok = false;
    const Email email = Manager::instance()->email(emailId, &ok);
    if (!ok || email.id() <= 0) {
        l.error(this) << "Can't retrieve Email. emailId =" << emailId;
        return false;
    }
    // The subject names the file, in the folder files are saved to: never a path of its own.
    const QString path = DialogSeam::getSaveFileName(this, tr("Save Message"),
        proposedSavePath(email.subject(), QStringLiteral(".pdf"), tr("message") + QStringLiteral(".pdf")),
        tr("PDF Files (*.pdf)"));
    if (path.isEmpty()) {
        return false;
    }
    rememberSaveFolder(path);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(path);
    PrintManager printManager;
    const bool printed = printManager.printEmail(emailId, &printer);
    const QFileInfo file(path);
    if (!printed || !file.exists() || file.size() == 0) {
        l.error(this) << "Failed to save the message as PDF:" << path;
        DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
            tr("Message was not saved"), QMessageBox::Ok);
        return false;
    }
    // The file as written, so the user finds it under the name it has.
    DialogSeam::messageBox(this, QMessageBox::Information, QCoreApplication::applicationName(),
        tr("Message was successfully saved"),
        OutsideText::shown(QDir::toNativeSeparators(file.absoluteFilePath()), OutsideText::kMaxScreenLength),
        QMessageBox::Ok, QMessageBox::Ok);
    return true;
}

void MainWindow::closeSendMailForms()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        auto* form = qobject_cast<SendMailForm*>(widget);
        if (form && form->objectName() == QLatin1String("SendMailForm")) {
            form->showNormal();
            form->close();
        }
    }
}

QList<ReadMailForm*> MainWindow::readMailForms() const
{
    QList<ReadMailForm*> forms;
    for (const QPointer<ReadMailForm>& form : m_readMailForms) {
        forms << form.data();
    }
    return forms;
}

QList<SendMailForm*> MainWindow::draftMailForms() const
{
    QList<SendMailForm*> forms;
    for (const QPointer<SendMailForm>& form : m_sendMailForms) {
        forms << form.data();
    }
    return forms;
}

void MainWindow::connectOpen()
{
    connect(m_ui->messagesTableView, &QAbstractItemView::doubleClicked, this,
        qOverload<const QModelIndex&>(&MainWindow::openMessage));
    connect(m_ui->messagesListView, &QAbstractItemView::doubleClicked, this,
        qOverload<const QModelIndex&>(&MainWindow::openMessage));
    connect(m_ui->messagesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindow::setPrintButtonStatus);
    connect(m_ui->messagesListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindow::setPrintButtonStatus);
    connect(m_ui->printButton, &QPushButton::clicked, this, &MainWindow::showPrintMessagesDialog);
    connect(m_ui->printButton2, &QToolButton::clicked, this, &MainWindow::showPrintMessagesDialog);
    connect(m_ui->replyButton, &QToolButton::clicked, this, &MainWindow::onReplyBtnClicked);
    connect(m_ui->replyAllButton, &QToolButton::clicked, this, &MainWindow::onReplyAllBtnClicked);
    connect(m_ui->forwardButton, &QToolButton::clicked, this, &MainWindow::onForwardBtnClicked);
}
