// The preview of the one selected message: its header, the body rendered with its thread,
// the banner for held-back remote content and what clicked links do.
#include "database/dbmanager.h"
#include "secure/networkaccessmanager.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/common/messageviewsettings.h"
#include "ui/common/utilswidgets.h"
#include "ui/compose/messagecontenteditor.h"
#include "ui/compose/messageheader.h"
#include "ui/compose/messageviewactions.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"

#include <QDesktopServices>
#include <QStandardItemModel>
#include <QWebPage>

#include <utility>

static Log::Logger l("MainWindow");

namespace {
const char kDateFormatString[] = "ddd, MMMM d, yyyy, hh:mm";

QString dateText(const QDateTime& date)
{
    return date.toString(QLatin1String(kDateFormatString));
}

// The message action links of rendered threads: "click:<action>-clicked-<id>".
const char kReplyPrefix[] = "reply-clicked-";
const char kReplyAllPrefix[] = "reply-all-clicked-";
const char kForwardPrefix[] = "forward-clicked-";

// The empty preview's short hint, grey in the middle of the pane.
QString previewHintHtml(const QString& text)
{
    return QStringLiteral("<html><body><p style=\"color: #7F7F7F; text-align: center; margin-top: 3em;\">%1</p>"
                          "</body></html>")
        .arg(text.toHtmlEscaped());
}
} // namespace

void MainWindow::initMessagePreview()
{
    QWebView* view = m_ui->webViewMessage;
    autoZoomWebViewByDpi(view);
    // The settings of every message view, with a manager that blocks until a message allows.
    NetworkAccessManager* access = MessageViewSettings::apply(view);
    view->setProperty("emailId", 0);
    connect(access, &NetworkAccessManager::contentBlocked, this, &MainWindow::onRemoteContentBlocked);
    connect(m_ui->unblockContentButton, &QPushButton::clicked, this, &MainWindow::onUnblockRemoteContentClicked);
    m_ui->blockedContentInfoWidget->hide();
    new MessageViewActions(view, this);
    view->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(view, &QWebView::linkClicked, this, &MainWindow::processClickedLinks);
}

void MainWindow::connectPreview()
{
    connect(m_ui->messagesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindow::fillMessagePreview);
    connect(m_ui->messagesListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindow::fillMessagePreview);
}

void MainWindow::fillMessagePreview()
{
    // Rows changing in place under the selection leave the preview as it is, a body being read
    // for it included.
    if (m_refilling) {
        return;
    }
    const int preview = ++m_previews;
    const QList<QModelIndex> rows = selectedMessageRowIndexes();
    // The tool buttons for the selection belong to the message commands.
    if (metaObject()->indexOfSlot("showHideMessageOptions(QList<QModelIndex>)") >= 0) {
        QMetaObject::invokeMethod(this, "showHideMessageOptions", Q_ARG(QList<QModelIndex>, rows));
    }
    m_ui->blockedContentInfoWidget->hide();
    m_markOnShow = 0;
    if (rows.size() != 1) {
        m_ui->widget->hide();
        m_ui->textEditMessageHeader->clear();
        m_ui->attachmentsTreeView->hide();
        showPreviewHint(rows.isEmpty() && !m_leavingFolder ? emptyPreviewHint() : QString());
        m_ui->webViewMessage->setProperty("emailId", 0);
        return;
    }
    m_previewHint.clear();
    m_previewHintShown = false;
    const int row = rows.first().row();
    m_ui->textEditMessageHeader->setHtml(messageInfo(row));
    int emailId = 0;
    if (currentViewMode() == TableViewMode) {
        if (const QStandardItem* item = m_messagesTableModel->item(row, 0)) {
            emailId = item->data(EmailIdRole).toInt();
        }
    } else if (const MessageItem* item = m_messagesListModel->item(row)) {
        emailId = item->emailId();
    }
    m_ui->widget->show();
    m_markOnShow = emailId;
    // The view is the message's at once (its remote content can be asked for); the body, its
    // thread and its files are read off the window's thread; a selection moved on
    // meanwhile (keys held down) reads only the last.
    m_ui->webViewMessage->setProperty("emailId", emailId);
    const QString key = QStringLiteral("preview");
    messageReader()->readFirst(key, [this, preview, emailId](DbManager& db) -> std::function<void()> {
        // A message that cannot be read shows empty under the row's header.
        const Email email = db.email(emailId);
        const MessageContentEditor::Content content = MessageContentEditor::read(db, email);
        const QList<Attachment> attachments = db.attachmentsList(emailId, Attachment::Regular);
        const bool storedRead = email.isRead();
        return [this, preview, emailId, content, attachments, storedRead] {
            if (preview != m_previews) {
                return;
            }
            m_previewHintShown = false;
            MessageContentEditor(m_ui->webViewMessage).setContent(content);
            fillAttachmentsTree(attachments);
            // Shown to the user now: read, unless the user marked it since.
            if (std::exchange(m_markOnShow, 0) == emailId) {
                markShownRead(emailId, storedRead);
            }
            emit previewShown(emailId);
        };
    });
}

QString MainWindow::emptyPreviewHint() const
{
    const int shown = currentViewMode() == TableViewMode ? m_messagesTableModel->rowCount()
                                                         : m_messagesListModel->rowCount();
    return shown == 0 ? tr("There are no messages in this folder.") : tr("Select a message to read it here.");
}

// A page loaded into the view costs a few milliseconds of the window's thread and a series of
// the web engine's events after it: a folder click with nothing previewed loads none.
void MainWindow::showPreviewHint(const QString& hint)
{
    if (m_previewHintShown && hint == m_previewHint) {
        return;
    }
    m_previewHint = hint;
    m_previewHintShown = true;
    m_ui->webViewMessage->setHtml(hint.isEmpty() ? QString() : previewHintHtml(hint), QUrl());
}

void MainWindow::previewHintFollowsList()
{
    if (m_previewHint.isEmpty() || !selectedMessageRowIndexes().isEmpty()) {
        return;
    }
    const QString hint = emptyPreviewHint();
    if (hint != m_previewHint) {
        showPreviewHint(hint);
    }
}

// ---- Header

QString MainWindow::messageInfo(int row)
{
    return currentViewMode() == TableViewMode ? messageInfoFromTable(row) : messageInfoFromList(row);
}

QString MainWindow::messageInfoFromTable(int row)
{
    auto text = [this, row](int column) {
        const QStandardItem* item = m_messagesTableModel->item(row, column);
        return item ? item->text() : QString();
    };
    auto date = [this, row](int column) {
        const QStandardItem* item = m_messagesTableModel->item(row, column);
        return item ? dateText(item->data(Qt::EditRole).toDateTime()) : QString();
    };
    QString sent = date(10);
    if (sent.isEmpty()) {
        sent = date(9);
    }
    const QStandardItem* importance = m_messagesTableModel->item(row, 1);
    return createMessageInfo(text(4), sent, text(3), text(5), text(6), text(7),
        MessageImportance(importance ? importance->data(ImportanceRole).toInt() : NormalImportance));
}

QString MainWindow::messageInfoFromList(int row)
{
    const MessageItem* item = m_messagesListModel->item(row);
    if (!item) {
        return QString();
    }
    QString sent = dateText(item->sendingDate());
    if (sent.isEmpty()) {
        sent = dateText(item->receivedDate());
    }
    QString to;
    QString cc;
    QString bcc;
    buildAddressStringFromList(item->addressList(), &to, &cc, &bcc);
    return createMessageInfo(item->fromAddress(), sent, item->subject(), to, cc, bcc, item->importance());
}

QString MainWindow::createMessageInfo(const QString& fromAddress, const QString& dateStr, const QString& subject,
    const QString& toAddresses, const QString& ccAddresses, const QString& bccAddresses, MessageImportance importance)
{
    return MessageHeader::html(m_ui->textEditMessageHeader->document(), fromAddress, dateStr, subject, toAddresses,
        ccAddresses, bccAddresses, importance);
}

void MainWindow::setMessageHeaderHeight()
{
    ::setMessageHeaderHeight(m_ui->textEditMessageHeader);
}

// ---- Remote content

void MainWindow::onRemoteContentBlocked()
{
    m_ui->blockedContentInfoWidget->show();
}

// The preview shows the remote content once the store has the message's new state.
void MainWindow::onUnblockRemoteContentClicked()
{
    const int id = m_ui->webViewMessage->property("emailId").toInt();
    if (id > 0) {
        allowRemoteContent(id, nullptr);
        return;
    }
    m_ui->blockedContentInfoWidget->hide();
    fillMessagePreview();
}

// ---- Links

void MainWindow::processClickedLinks(const QUrl& url)
{
    // Only web addresses go to the system's browser (QUrl gives the scheme in lower case).
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")) {
        QDesktopServices::openUrl(url);
    } else if (scheme == QLatin1String("mailto")) {
        QMetaObject::invokeMethod(this, "showSendMailLinkDialog", Q_ARG(QUrl, url), Q_ARG(QString, QString()));
    } else if (scheme.startsWith(QLatin1String("click"))) {
        parseUrlAndDoRelatedAction(url);
    }
}

void MainWindow::parseUrlAndDoRelatedAction(const QUrl& url)
{
    const QString action = url.toString(QUrl::RemoveScheme);
    const char* slot = nullptr;
    QString rest;
    for (const auto& prefix : { std::make_pair(kReplyPrefix, "replyEmail"),
             std::make_pair(kReplyAllPrefix, "replyAllEmail"), std::make_pair(kForwardPrefix, "forwardEmail") }) {
        if (action.startsWith(QLatin1String(prefix.first))) {
            slot = prefix.second;
            rest = action.mid(int(qstrlen(prefix.first)));
            break;
        }
    }
    bool ok = false;
    const int emailId = rest.toInt(&ok);
    if (!slot || !ok || emailId <= 0) {
        return;
    }
    // The compose openers belong to the message commands.
    QMetaObject::invokeMethod(this, slot, Q_ARG(int, emailId));
}

void MainWindow::processClickedHelpLinks(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme.startsWith(QLatin1String("http"))) {
        QDesktopServices::openUrl(url);
    } else if (scheme == QLatin1String("mailto")) {
        QMetaObject::invokeMethod(
            this, "showSendMailLinkDialog", Q_ARG(QUrl, url), Q_ARG(QString, tr("BrevantMailClient feedback")));
    } else if (url.toString().startsWith(QLatin1String("sendreport"))) {
        QMetaObject::invokeMethod(this, "onSendReportBtnClicked");
    }
}
