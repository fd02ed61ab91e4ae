/*
 * Shows one stored message in a window of its own, with header, body and attachments. read()
 * gathers everything from the database into a Message without touching a widget, showMessage()
 * fills the widgets from it, and setMessage() does both in turn. showMessage() also sets
 * m_emailId, which the buttons send along with their signals: replying, printing and deleting are
 * only requested here and carried out by whoever is connected. Blocked remote content raises an
 * information bar, whose button asks for the content in the same way.
 */
#include "ui/compose/readmailform.h"

#include "database/address.h"
#include "database/attachment.h"
#include "database/dbmanager.h"
#include "database/email.h"
#include "engine/manager.h"
#include "mime/inerttextdocument.h"
#include "secure/networkaccessmanager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/controls/windowplacement.h"
#include "ui/common/common.h"
#include "ui/common/messageviewsettings.h"
#include "ui/common/utilswidgets.h"
#include "ui/compose/messagecontenteditor.h"
#include "ui/compose/messageheader.h"
#include "ui/compose/messageviewactions.h"
#include "utils.h"

#include "ui_readmailform.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QShortcut>
#include <QStandardItemModel>

namespace {
const char kDateFormatString[] = "ddd, MMMM d, yyyy, hh:mm";
const char kResourcePrefixOfImages[] = ":/res/images/";
const char kResourceIconAttachment[] = "attachment.png";
const char kResourceIconUndelete[] = "undelete.png";
const char kResourceIconDelete[] = "delete.png";

QString imagePath(const char* name)
{
    return QLatin1String(kResourcePrefixOfImages) + QLatin1String(name);
}
} // namespace

ReadMailForm::ReadMailForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ui(new Ui::ReadMailForm)
    , m_attachmentsModel(new QStandardItemModel(this))
{
    // Registers the image resources that imagePath() points into; Qt requires this call when
    // resources are linked in from a static library.
    Q_INIT_RESOURCE(images);
    m_ui->setupUi(this);
    WindowPlacement::centreWhenShown(this);
    const QList<QWidget*> buttons { m_ui->buttonReply, m_ui->buttonReplyAll, m_ui->buttonForward, m_ui->buttonPrint,
        m_ui->buttonTrash, m_ui->buttonDeletePermanently };
    for (QWidget* button : buttons) {
        setFontSizeForWidget(button, FontSize13);
    }
    m_ui->treeViewAttachments->hide();
    autoZoomWebViewByDpi(m_ui->webView);

    // The header shows the sender's texts: its document loads nothing they could name.
    m_ui->textEditMessageHeader->setDocument(new InertTextDocument(m_ui->textEditMessageHeader));
    // Connected after setDocument(), since the signal belongs to the layout of the new document.
    // The height of the header box then follows its text whenever the layout changes size.
    connect(m_ui->textEditMessageHeader->document()->documentLayout(),
        &QAbstractTextDocumentLayout::documentSizeChanged, this, &ReadMailForm::setMessageHeaderHeight);

    m_attachmentsModel->setHorizontalHeaderLabels({ tr("Attachments") });
    m_ui->treeViewAttachments->setModel(m_attachmentsModel);
    m_ui->treeViewAttachments->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        m_ui->treeViewAttachments, &QTreeView::doubleClicked, this, &ReadMailForm::openAttachmentWithDefaultProgram);
    connect(m_ui->treeViewAttachments, &QWidget::customContextMenuRequested, this,
        &ReadMailForm::contextMenuOfAttachmentsTree);
    connect(m_ui->buttonReply, &QToolButton::clicked, this, &ReadMailForm::replyEmail);
    connect(m_ui->buttonReplyAll, &QToolButton::clicked, this, &ReadMailForm::replyAllEmail);
    connect(m_ui->buttonForward, &QToolButton::clicked, this, &ReadMailForm::forwardEmail);
    connect(m_ui->buttonPrint, &QToolButton::clicked, this, &ReadMailForm::printEmail);
    connect(m_ui->buttonTrash, &QToolButton::clicked, this, &ReadMailForm::deleteOrUndeleteEmail);
    connect(m_ui->buttonDeletePermanently, &QToolButton::clicked, this, &ReadMailForm::deletePermanentlyEmail);

    // The view's settings and its blocking access manager are those of every message view.
    NetworkAccessManager* access = MessageViewSettings::apply(m_ui->webView);
    // Zero stands for no message; onUnblockRemoteContentClicked() asks for remote content only
    // when this is above zero.
    m_ui->webView->setProperty("emailId", 0);
    connect(access, &NetworkAccessManager::contentBlocked, this, &ReadMailForm::onRemoteContentBlocked);
    connect(m_ui->unblockContentButton, &QPushButton::clicked, this, &ReadMailForm::onUnblockRemoteContentClicked);
    m_ui->blockedContentInfoWidget->hide();
    connect(m_ui->webView, &QWebView::linkClicked, this, &ReadMailForm::linkClicked);

    m_viewActions = new MessageViewActions(m_ui->webView, this);
    for (QWidget* button : buttons) {
        applyWindowsStyleForButton(button);
    }
    // Esc closes the window, as it does a dialog.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
}

ReadMailForm::~ReadMailForm()
{
    delete m_ui;
}

// Has three outcomes: `ok` with the message filled in, `failed` with a reason when the database
// could not be read, and neither of them when the read worked but no message has this id.
ReadMailForm::Message ReadMailForm::read(DbManager& db, int emailId)
{
    Message message;
    bool ok = false;
    const Email email = db.email(emailId, &ok);
    if (!ok) {
        message.failed = true;
        message.reason = DbManager::takeLastErrorText();
    }
    if (!ok || email.id() <= 0) {
        return message;
    }
    // Addresses or files that cannot be read show empty beside the message.
    message.ok = true;
    message.addresses = db.addressesList(email.id());
    message.attachments = db.attachmentsList(email.id(), Attachment::Regular);
    message.content = MessageContentEditor::read(db, email);
    return message;
}

// Reads the message on the calling thread and shows it. When it cannot be read or does not exist,
// the window keeps what it showed before.
void ReadMailForm::setMessage(int emailId)
{
    const Message message = read(Manager::instance()->connection(), emailId);
    if (!message.ok) {
        return;
    }
    // An unread message is only reported here, through the signal; the copy shown below still
    // carries its old state.
    if (!message.content.email.isRead()) {
        emit markReadRequested(message.content.email.id());
    }
    showMessage(message);
}

void ReadMailForm::showMessage(const Message& message)
{
    const Email& email = message.content.email;
    // Hidden before the content is set, because loading that content may report blocked items and
    // bring the bar up again for this message.
    m_ui->blockedContentInfoWidget->hide();
    m_emailId = email.id();
    m_profileId = email.profileId();
    m_deleted = email.isDeleted();
    setDeleteButtonsStatus(m_deleted);
    m_ui->textEditMessageHeader->setHtml(createMessageHeader(email, message.addresses));
    MessageContentEditor(m_ui->webView).setContent(message.content);
    fillAttachmentsTree(message.attachments);
}

// One button serves both directions: a deleted message offers "Restore", any other "Move to
// Trash". Deleting for good is offered only for a message that is already deleted.
void ReadMailForm::setDeleteButtonsStatus(bool deleted)
{
    m_ui->buttonTrash->setText(deleted ? tr("Restore") : tr("Move to Trash"));
    m_ui->buttonTrash->setIcon(QIcon(imagePath(deleted ? kResourceIconUndelete : kResourceIconDelete)));
    m_ui->buttonDeletePermanently->setVisible(deleted);
}

QString ReadMailForm::createMessageHeader(const Email& email, const QList<Address>& addresses)
{
    QString to;
    QString cc;
    QString bcc;
    buildAddressStringFromList(addresses, &to, &cc, &bcc);
    QString date = email.sendingDate().toLocalTime().toString(QLatin1String(kDateFormatString));
    // A message without a valid sending date gives an empty string here, and the date it was
    // received is shown instead.
    if (date.isEmpty()) {
        date = email.receivedDate().toLocalTime().toString(QLatin1String(kDateFormatString));
    }
    return MessageHeader::html(m_ui->textEditMessageHeader->document(), email.fromAddress(), date, email.subject(), to,
        cc, bcc, email.importance());
}

void ReadMailForm::fillAttachmentsTree(const QList<Attachment>& attachments)
{
    // Only the rows are removed; clear() would also drop the column title set in the constructor.
    m_attachmentsModel->removeRows(0, m_attachmentsModel->rowCount());
    const QIcon icon(imagePath(kResourceIconAttachment));
    for (const Attachment& attachment : attachments) {
        auto item = new QStandardItem(icon, attachmentRowText(attachment));
        // The row carries the attachment's id, so an item can be traced back to its attachment
        // without relying on the text shown.
        item->setData(attachment.id(), AttachmentIdRole);
        m_attachmentsModel->appendRow(item);
    }
    m_ui->treeViewAttachments->setVisible(m_attachmentsModel->rowCount() > 0);
}

void ReadMailForm::openAttachmentWithDefaultProgram(const QModelIndex& index)
{
    openAttachmentOrSay(this, m_attachmentsModel->itemFromIndex(index));
}

void ReadMailForm::contextMenuOfAttachmentsTree(const QPoint& pos)
{
    // A click beside the rows gives an invalid index and no menu.
    const QModelIndex index = m_ui->treeViewAttachments->indexAt(pos);
    if (!index.isValid()) {
        return;
    }
    const QModelIndexList selected = m_ui->treeViewAttachments->selectionModel()->selectedRows();
    QMenu menu(this);
    // Opening is offered for a single selected row only, in bold as the default command, the same
    // one a double click runs.
    if (selected.size() == 1) {
        QAction* open = menu.addAction(tr("Open"));
        QFont font = open->font();
        font.setBold(true);
        open->setFont(font);
        connect(open, &QAction::triggered, this, [this, index] { openAttachmentWithDefaultProgram(index); });
    }
    QAction* save = menu.addAction(tr("Save..."));
    connect(save, &QAction::triggered, this, [this, index, selected] {
        // With fewer than two rows selected the row under the pointer is saved; with three
        // selected, all three go to one dialog.
        if (selected.size() < 2) {
            showSaveAttachmentDialog(m_attachmentsModel, index);
        } else {
            showSaveAttachmentsDialog(m_attachmentsModel, selected);
        }
    });
    // An item view reports the position relative to its viewport, not to the whole widget with its
    // header, so the viewport has to do the mapping.
    menu.exec(m_ui->treeViewAttachments->viewport()->mapToGlobal(pos));
}

void ReadMailForm::replyEmail()
{
    // The second argument tells the receiver what to compose: 0 is a reply, 1 a reply to all, 2 a
    // forward. The three numbers must agree with those the connected code expects.
    emit sendRequested(m_emailId, 0);
}

void ReadMailForm::replyAllEmail()
{
    emit sendRequested(m_emailId, 1);
}

void ReadMailForm::forwardEmail()
{
    emit sendRequested(m_emailId, 2);
}

void ReadMailForm::printEmail()
{
    emit printRequested(m_emailId);
}

void ReadMailForm::deleteOrUndeleteEmail()
{
    if (m_emailId > 0) {
        // The request goes out before close(), which itself emits closeRequested(), so listeners
        // learn of the message first.
        emit toggleDeletedStateRequested(m_emailId);
        close();
    }
}

void ReadMailForm::deletePermanentlyEmail()
{
    const QMessageBox::StandardButton answer
        = DialogSeam::messageBox(this, QMessageBox::Question, QApplication::applicationName(),
            tr("Are you sure you want to delete selected messages permanently?"), QMessageBox::Yes | QMessageBox::No);
    // Anything but an explicit Yes, including closing the question, leaves the message alone and
    // the window open.
    if (answer != QMessageBox::Yes) {
        return;
    }
    if (m_emailId > 0) {
        emit deletePermanentlyRequested(m_emailId);
        close();
    }
}

// Runs on each size change of the header's layout. The leading :: is needed because this method
// hides the free function of the same name.
void ReadMailForm::setMessageHeaderHeight()
{
    ::setMessageHeaderHeight(m_ui->textEditMessageHeader);
}

void ReadMailForm::onRemoteContentBlocked()
{
    m_ui->blockedContentInfoWidget->show();
}

void ReadMailForm::onUnblockRemoteContentClicked()
{
    const int id = m_ui->webView->property("emailId").toInt();
    // With a known message the bar stays until showMessage() hides it; without one there is
    // nothing to request and it is hidden at once.
    if (id > 0) {
        emit remoteContentRequested(id);
        return;
    }
    m_ui->blockedContentInfoWidget->hide();
}

// Hands events on to the view's own filter, so the form gives the same answer as
// MessageViewActions; true means the event goes no further.
bool ReadMailForm::eventFilter(QObject* watched, QEvent* event)
{
    return m_viewActions->eventFilter(watched, event);
}

// Esc, the window's close button and both delete commands all come through here. The event is
// accepted whatever the listeners do, so they cannot keep the window open.
void ReadMailForm::closeEvent(QCloseEvent* event)
{
    emit closeRequested();
    event->accept();
}
