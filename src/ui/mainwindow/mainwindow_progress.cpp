// The window's side of fetching and sending: the update commands, the busy bar and status
// texts while mail moves, counts and refills for arrived mail, new-mail notifications, read
// windows that follow a sent reply, rows of messages decrypted later, and failed fetches and
// sends kept in view until the account succeeds again.
#include "progress.h"
#include "share/tools/controls/tooltiptext.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "ui/common/common.h"
#include "ui/common/trayseam.h"
#include "ui/compose/readmailform.h"
#include "ui/mainwindow/failuretext.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

static Log::Logger l("MainWindow");

namespace {
// The shown folder is refilled for arrived mail at most this often.
const int kArrivalRefillMs = 300;
} // namespace

void MainWindow::connectProgress()
{
    // Notifications need the tray object even before the tray icon is set up and shown.
    if (!m_trayIcon) {
        m_trayIcon = new TraySeam(this);
    }
    m_arrivalRefill = new QTimer(this);
    m_arrivalRefill->setSingleShot(true);
    connect(m_arrivalRefill, &QTimer::timeout, this, &MainWindow::refillArrivalFolder);
    m_arrivalRecount = new QTimer(this);
    m_arrivalRecount->setSingleShot(true);
    m_arrivalRecount->setInterval(kArrivalRefillMs);
    connect(m_arrivalRecount, &QTimer::timeout, this, &MainWindow::recountArrivalAccounts);
    connect(m_ui->updateToolButton, &QToolButton::clicked, this, &MainWindow::updateMailbox);
    connect(m_updateMenu, &QMenu::aboutToShow, this, &MainWindow::createMenuForUpdateButton);
    qzconnect(Manager::instance(), SIGNAL(messageDecrypted(int, int)), this, SLOT(slotMessageDecrypted(int, int)));
}

void MainWindow::connectProgressOf(int profileId)
{
    Progress* progress = Manager::instance()->profileProgress(profileId);
    disconnect(progress, nullptr, this, nullptr);
    connect(progress, &Progress::incomingStarted, this, &MainWindow::slotIncomingMailStarted);
    connect(progress, &Progress::incomingFinished, this, &MainWindow::slotIncomingMailFinished);
    connect(progress, &Progress::incomingError, this, &MainWindow::slotIncomingMailError);
    connect(progress, &Progress::incomingProgress, this, &MainWindow::slotIncomingMailProgress);
    connect(progress, &Progress::outgoingStarted, this, &MainWindow::slotOutgoingMailStarted);
    connect(progress, &Progress::outgoingFinished, this, &MainWindow::slotOutgoingMailFinished);
    connect(progress, &Progress::outgoingError, this, &MainWindow::slotOutgoingMailError);
}

// ---- Update commands

void MainWindow::createMenuForUpdateButton()
{
    m_updateMenu->clear();
    bool ok = false;
    const QList<Profile> accounts = Manager::instance()->activeProfilesList(&ok);
    for (const Profile& account : accounts) {
        QAction* action = m_updateMenu->addAction(account.email());
        action->setData(account.id());
        connect(action, &QAction::triggered, this, &MainWindow::updateMailbox);
    }
}

void MainWindow::updateMailbox()
{
    // A menu entry updates its account; the button itself (or a key) every active account.
    auto* action = qobject_cast<QAction*>(sender());
    if (action && !qobject_cast<QToolButton*>(sender())) {
        bool ok = false;
        const Profile account = Manager::instance()->profile(action->data().toInt(), &ok);
        if (ok && account.id() > 0) {
            updateMailboxFor(account);
            Manager::instance()->resendEmailsByProfile(account.id());
        }
        return;
    }
    l.info(this) << "Updating all accounts' Mailbox";
    setStatusBarMessageTemp(tr("Updating all accounts' Mailboxes"));
    bool ok = false;
    const QList<Profile> accounts = Manager::instance()->activeProfilesList(&ok);
    for (const Profile& account : accounts) {
        updateMailboxFor(account);
        Manager::instance()->resendEmailsByProfile(account.id());
    }
}

// ---- Busy bar: shown while any account's fetch or send cycle (or a folder-wide change) runs

void MainWindow::slotIncomingMailStarted(int profileId)
{
    m_failedInCycle.remove({ profileId, true });
    m_busyIndicator->show();
    if (!m_receivingProfiles.contains(profileId)) {
        m_receivingProfiles << profileId;
    }
}

void MainWindow::slotOutgoingMailStarted(int profileId)
{
    m_failedInCycle.remove({ profileId, false });
    m_busyIndicator->show();
    if (!m_sendingProfiles.contains(profileId)) {
        m_sendingProfiles << profileId;
    }
}

void MainWindow::endOfCycle(QList<int>* profiles)
{
    if (auto* progress = qobject_cast<Progress*>(sender())) {
        profiles->removeOne(progress->profileId());
    }
    if (m_receivingProfiles.isEmpty() && m_sendingProfiles.isEmpty() && m_folderChanges.isEmpty()) {
        m_busyIndicator->hide();
    }
}

// ---- Received mail

void MainWindow::slotIncomingMailFinished(int emailId)
{
    if (emailId == 0) {
        recountAtFetchEnd();
        endOfCycle(&m_receivingProfiles);
        clearMailError(true);
        return;
    }
    l.debug(this) << "Incoming email finished:" << emailId;
    setStatusBarMessageTemp(tr("Incoming message received."));
    // Without its conversation's other messages: a fetch stores a hundred messages a second, and
    // reading each one's relatives held the window's thread for a third of its time.
    bool ok = false;
    const Email email = Manager::instance()->emailHead(emailId, &ok);
    QStandardItem* account = profileItem(email.profileId());
    QStandardItem* folder
        = account ? folderItem(account, email.isSpam() ? StandartFolderSpam : StandartFolderInbox, true) : nullptr;
    if (!folder) {
        showNotificationMessage(email);
        return;
    }
    updateUnreadEmailsCount(account, folder);
    if (email.importance() == HighImportance) {
        updateUnreadEmailsCount(account, folderItem(account, StandartFolderImportant, true));
    }
    // A message that joins a conversation may become the one that stands for it, by which the
    // grouped counts of Trash, Spam and the custom folders go; only a message that refers to
    // others can join one.
    if (!email.references().isEmpty()) {
        recountForArrival(email.profileId());
    }
    const QModelIndexList selected = m_ui->accountsTreeView->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || selected.first() != folder->index()) {
        showNotificationMessage(email);
        return;
    }
    if (isHidden() || isMinimized()) {
        showNotificationMessage(email);
    }
    refillForArrival(folder->index());
}

void MainWindow::refillForArrival(const QModelIndex& folder)
{
    m_arrivalFolder = folder;
    if (m_arrivalRefill->isActive()) {
        return;
    }
    // Reports that wait in the queue meanwhile are shown by the same refill.
    const qint64 since = m_sinceArrivalRefill.isValid() ? m_sinceArrivalRefill.elapsed() : kArrivalRefillMs;
    m_arrivalRefill->start(int(qMax<qint64>(0, kArrivalRefillMs - since)));
}

void MainWindow::recountForArrival(int profileId)
{
    m_arrivalRecounts.insert(profileId);
    if (!m_arrivalRecount->isActive()) {
        m_arrivalRecount->start();
    }
}

void MainWindow::recountArrivalAccounts()
{
    for (int profileId : qAsConst(m_arrivalRecounts)) {
        updateUnreadEmailsCountAllFolders(profileItem(profileId));
    }
    m_arrivalRecounts.clear();
}

// However a fetch ended (the server may cut it short), every folder of the account is counted
// once more: the tree then shows what the fetch stored.
void MainWindow::recountAtFetchEnd()
{
    if (auto* progress = qobject_cast<Progress*>(sender())) {
        m_arrivalRecounts.remove(progress->profileId());
        updateUnreadEmailsCountAllFolders(profileItem(progress->profileId()));
    }
}

void MainWindow::refillArrivalFolder()
{
    // Another folder chosen meanwhile was filled when it was chosen.
    const QModelIndexList selected = m_ui->accountsTreeView->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || selected.first() != m_arrivalFolder) {
        return;
    }
    m_sinceArrivalRefill.start();
    refillWithPageRead(QStringLiteral("refill arrival"), [this] { showArrivals(); });
}

// The rows change in place where the user looks (showRows): the list at its top shows the newest
// message first, arrivals included; a list the user scrolled keeps the message at its top; the
// message selected stays selected and shown, also when the arrivals push it off the page.
void MainWindow::showArrivals()
{
    const QModelIndexList selected = m_ui->accountsTreeView->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || selected.first() != m_arrivalFolder) {
        return;
    }
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    const QScopedValueRollback<bool> arrivals(m_showingArrivals, true);
    fillMessagesView(profileId, folderId, folderType, itemKind, false);
}

void MainWindow::showNotificationMessage(const Email& email)
{
    // Spam never raises a notification, nor does mail older than a day.
    if (email.isSpam()) {
        return;
    }
    QDateTime cut = QDateTime::currentDateTimeUtc().addDays(-1);
    cut.setTimeSpec(Qt::UTC);
    if (email.receivedDate() <= cut) {
        return;
    }
    m_trayIcon->setProperty("email_id", email.id());
    m_trayIcon->showMessage(OutsideText::shown(email.fromAddress()), OutsideText::shown(email.subject()),
        QSystemTrayIcon::Information, 10000);
}

void MainWindow::slotIncomingMailError(int emailId, const QString& errorText)
{
    l.error(this) << "Incoming email(id=" << emailId << ") error:" << errorText;
    setStatusBarMessageTemp(errorText);
    // Id 0: the fetch itself failed, which ends its cycle.
    if (emailId == 0) {
        recountAtFetchEnd();
        endOfCycle(&m_receivingProfiles);
    }
    setMailError(true, errorText);
}

void MainWindow::slotIncomingMailProgress(int percent)
{
    const QString text = tr("Incoming email progress: %1%").arg(percent);
    l.debug(this) << text;
    setStatusBarMessageTemp(text);
}

// ---- Sent mail

void MainWindow::slotOutgoingMailFinished(int emailId)
{
    if (emailId == 0) {
        endOfCycle(&m_sendingProfiles);
        clearMailError(false);
        return;
    }
    l.debug(this) << "Outgoing email finished:" << emailId;
    setStatusBarMessageTemp(tr("Outgoing message received."));
    bool ok = false;
    const Email email = Manager::instance()->email(emailId, &ok);
    QStandardItem* account = profileItem(email.profileId());
    QStandardItem* outbox = account ? folderItem(account, StandartFolderOutbox, true) : nullptr;
    if (!outbox) {
        return;
    }
    // Sent, the message leaves Outbox, and the lists it stands in for a conversation (an answer
    // in the Inbox's grouped list) count it anew: every folder shows the store's count.
    updateUnreadEmailsCountAllFolders(account);
    updateReadMailForms(emailId);
    // A search ends, as when the folder is shown afresh; otherwise the rows change in place under
    // the user's selection.
    refillWithPageRead(QStringLiteral("refill sent"), [this] {
        if (m_searchMode) {
            selectMailbox();
        } else {
            fillMessagesViewForCurrentFolder();
        }
    });
}

void MainWindow::slotOutgoingMailError(int emailId, const QString& errorText)
{
    l.error(this) << "Outgoing email(id=" << emailId << ") error:" << errorText;
    setStatusBarMessageTemp(errorText);
    if (emailId == 0) {
        endOfCycle(&m_sendingProfiles);
    }
    setMailError(false, errorText);
}

void MainWindow::setMailError(bool incoming, const QString& errorText)
{
    auto* progress = qobject_cast<Progress*>(sender());
    if (!progress) {
        return;
    }
    const int profileId = progress->profileId();
    const auto same = std::remove_if(m_mailErrors.begin(), m_mailErrors.end(),
        [&](const MailError& e) { return e.profileId == profileId && e.incoming == incoming; });
    const bool had = same != m_mailErrors.end();
    m_mailErrors.erase(same, m_mailErrors.end());
    if (!errorText.isEmpty()) {
        m_mailErrors.append({ profileId, incoming, errorText });
        m_failedInCycle.insert({ profileId, incoming });
    } else if (!had) {
        return;
    }
    showMailErrors();
}

void MainWindow::clearMailError(bool incoming)
{
    auto* progress = qobject_cast<Progress*>(sender());
    if (progress && !m_failedInCycle.contains({ progress->profileId(), incoming })) {
        setMailError(incoming, QString());
    }
}

QString MainWindow::mailErrorText(const MailError& error) const
{
    return error.incoming ? tr("Receiving mail failed: %1").arg(error.text)
                          : tr("Sending mail failed: %1").arg(error.text);
}

void MainWindow::showMailErrors()
{
    QString latest;
    for (const MailError& e : qAsConst(m_mailErrors)) {
        const QString what = mailErrorText(e);
        const QString account = Manager::instance()->profile(e.profileId).email();
        latest = account.isEmpty() ? what : tr("%1: %2").arg(account, what);
    }
    m_mailErrorText->setText(latest);
    for (int i = 0; i < m_accountsTreeModel->rowCount(); ++i) {
        markAccountRow(m_accountsTreeModel->item(i));
    }
}

void MainWindow::markAccountRow(QStandardItem* row) const
{
    const int profileId = row->data(TreeItemIdRole).toInt();
    QStringList errors;
    for (const MailError& e : qAsConst(m_mailErrors)) {
        if (e.profileId == profileId) {
            errors << mailErrorText(e);
        }
    }
    // The servers' words: shown as written.
    row->setData(errors.isEmpty() ? QVariant() : QVariant(ToolTipText::fromPlainText(errors.join(QLatin1Char('\n')))),
        Qt::ToolTipRole);
    row->setData(errors.isEmpty() ? QVariant() : QVariant(QColor(0xb0, 0x00, 0x20)), Qt::ForegroundRole);
}

// A read window showing a message of the thread turns to the reply just sent.
void MainWindow::updateReadMailForms(int sentEmailId)
{
    if (sentEmailId == 0 || m_readMailForms.isEmpty()) {
        return;
    }
    bool ok = false;
    const Email sent = Manager::instance()->email(sentEmailId, &ok);
    if (!ok || sent.id() <= 0) {
        return;
    }
    const QList<int> thread = sent.referencedEmailIds();
    const QList<int> shown = m_readMailForms.keys();
    for (int id : shown) {
        ReadMailForm* form = m_readMailForms.value(id);
        if (!thread.contains(id) || !form) {
            continue;
        }
        form->setMessage(sentEmailId);
        m_readMailForms.remove(id);
        m_readMailForms.insert(sentEmailId, form);
    }
}

// ---- Messages decrypted after they arrived

void MainWindow::slotMessageDecrypted(int emailId, int profileId)
{
    int currentProfile = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (!currentProfileAndFolderData(currentProfile, folderId, folderType, itemKind) || currentProfile != profileId) {
        return;
    }
    const QModelIndex hit = indexOfEmail(emailId);
    if (!hit.isValid()) {
        return;
    }
    if (currentViewMode() == ListViewMode) {
        updateMessageInList(emailId, hit);
    } else {
        updateMessageInTable(emailId, hit);
    }
    selectMessageInView();
    setMessageStatusRead(hit, false);
}
