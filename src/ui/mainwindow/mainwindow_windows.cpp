// The windows the main window opens: compose, account settings, application settings, address
// book, block list, data import and export, invitations, help and the problem report.
#include "share/tools/controls/dialogseam.h"
#include "share/tools/controls/windowplacement.h"
#include "share/tools/log/appender.h"
#include "share/tools/log/logger.h"
#include "share/tools/report/sendreportdialog.h"
#include "ui/addressbook/addressbookwindow.h"
#include "ui/addressbook/blacklistdialog.h"
#include "ui/common/messageviewsettings.h"
#include "ui/compose/sendmailform.h"
#include "ui/contactsimport/invitecontactswizard.h"
#include "ui/importexport/selectactiondialog.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/settings/accountstartpage.h"
#include "ui/settings/applicationsettingsdialog.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QStandardItem>
#include <QWebView>

static Log::Logger l("MainWindow");

namespace {
const QSize kHelpWindowSize(400, 300);
} // namespace

// Run this once, after m_ui is set up and m_accountStartPage exists, since both are read here. Qt
// does not merge repeated connections: a second call would make one click on composeButton open
// two forms.
void MainWindow::connectWindows()
{
    connect(m_ui->composeButton, &QAbstractButton::clicked, this, &MainWindow::showSendMailDialog);
    connect(m_ui->settingsButton, &QAbstractButton::clicked, this, &MainWindow::showSettingsDialog);
    connect(m_ui->inviteBtn, &QAbstractButton::clicked, this, &MainWindow::inviteContacts);
    connect(m_ui->blacklistBtn, &QAbstractButton::clicked, this, &MainWindow::showBlackList);
    connect(m_ui->importExportButton, &QAbstractButton::clicked, this, &MainWindow::importExportActionDialog);
    connect(m_ui->appSettingsButton, &QAbstractButton::clicked, this, &MainWindow::showAppSettings);
    connect(m_ui->addressBookAction, &QAction::triggered, this, &MainWindow::showAddressBookWindow);
    connect(m_ui->addressBookButton, &QAbstractButton::clicked, this, &MainWindow::showAddressBookWindow);
    connect(m_accountStartPage, &AccountStartPage::composeRequested, this, &MainWindow::showSendMailDialogFor);
}

// The account of the tree's current row (a folder's account), 0 when there is none.
int MainWindow::currentProfileId() const
{
    // The call's return value is not looked at, so these zeros are what callers get when it fills
    // nothing in.
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    return profileId;
}

// clicked carries a bool. Connected straight to showSendMailDialogFor, it would convert to int and
// arrive as account 0 or 1; this slot without arguments drops it and takes the account from the
// tree.
void MainWindow::showSendMailDialog()
{
    showSendMailDialogFor(currentProfileId());
}

void MainWindow::showSendMailDialogFor(int profileId)
{
    // Checked before the form is created, so giving up here leaves nothing to delete.
    if (!SendMailForm::accountToWriteFrom(this)) {
        return;
    }
    auto* form = new SendMailForm(this);
    form->fillProfiles(profileId);
    // Connected before show(), so nothing the form emits once the user can act is missed. Forms
    // opened from the address book go through the same sendMailFormConnections, by way of
    // composeOpened.
    sendMailFormConnections(form);
    form->show();
}

void MainWindow::showSettingsDialog()
{
    showSettingsDialogFor(currentProfileId(), AccountIdentityFormId);
}

// Compose follows whether any account exists; an open address book follows it too.
void MainWindow::setComposeAvailable(bool available)
{
    m_ui->composeButton->setEnabled(available);
    m_ui->updateToolButton->setEnabled(available);
    // A hidden address book is passed over here; showAddressBookWindow brings it up to date when
    // it is shown again.
    if (m_addressBookWindow && m_addressBookWindow->isVisible()) {
        m_addressBookWindow->setComposeEnabled(available);
    }
}

void MainWindow::showAddressBookWindow()
{
    if (!m_addressBookWindow) {
        m_addressBookWindow = new AddressBookWindow(this);
        // Connected only where the window is created: the same window is shown again later, and
        // connecting on each showing would handle one composeOpened several times.
        connect(m_addressBookWindow, &AddressBookWindow::composeOpened, this, &MainWindow::sendMailFormConnections);
    } else {
        // Compose may have been switched while the window was hidden, so the state is copied from
        // composeButton, which setComposeAvailable keeps current.
        m_addressBookWindow->setComposeEnabled(m_ui->composeButton->isEnabled());
    }
    m_addressBookWindow->show();
    m_addressBookWindow->activateWindow();
}

void MainWindow::closeAddressBookWindow()
{
    if (m_addressBookWindow) {
        m_addressBookWindow->close();
        // The deletion waits for the event loop, so a slot of the address book that is still
        // running can finish first.
        m_addressBookWindow->deleteLater();
    }
}

void MainWindow::importExportActionDialog()
{
    // show() returns at once, so the dialog must outlive this method: it lives on the heap with
    // the main window as its owner, unlike the dialogs below, which sit on the stack while exec()
    // runs.
    auto* dialog = new SelectActionDialog(this);
    dialog->show();
}

// The choice is read after exec() returns, while the dialog still exists. Cancelling, or accepting
// with remote content not allowed, leaves the shown message as it is.
void MainWindow::showAppSettings()
{
    ApplicationSettingsDialog dialog(this);
    // Remote content now allowed: the shown message loads it.
    if (DialogSeam::exec(&dialog) == QDialog::Accepted && dialog.isRemoteContentAllowed()) {
        fillMessagePreview();
    }
}

void MainWindow::inviteContacts()
{
    InviteContactsWizard wizard(nullptr);
    DialogSeam::exec(&wizard);
}

void MainWindow::showBlackList()
{
    BlackListDialog dialog(nullptr);
    // Connected before exec(), which returns only when the dialog closes: a change made in it
    // updates the counts while it is still open.
    connect(&dialog, &BlackListDialog::spamUpdated, this, &MainWindow::processSpamUpdated);
    DialogSeam::exec(&dialog);
}

// A block-list change may have moved received mail between Inbox and Spam.
void MainWindow::processSpamUpdated()
{
    bool ok = false;
    const QList<Profile> accounts = Manager::instance()->activeProfilesList(&ok);
    // Without the account list nothing is touched, neither the counts nor the selection.
    if (!ok) {
        return;
    }
    for (const Profile& account : accounts) {
        QStandardItem* accountRow = profileItem(account.id());
        QStandardItem* spam = folderItem(accountRow, StandartFolderSpam, true);
        QStandardItem* inbox = folderItem(accountRow, StandartFolderInbox, true);
        // Both folders are recounted because one move changes two numbers: an unread message going
        // from Inbox to Spam lowers the first by 1 and raises the second by 1. An account lacking
        // either row is skipped.
        if (spam && inbox) {
            updateUnreadEmailsCount(accountRow, spam);
            updateUnreadEmailsCount(accountRow, inbox);
        }
    }
    // Runs once, after the counts of all accounts, and also when no account had both rows.
    selectMailbox();
}

QString MainWindow::helpText() const
{
    // The whole text is one translation key: changing a single character makes existing
    // translations fall back to this wording. Translations must keep the href values, as
    // processClickedHelpLinks receives the clicked link and "sendreport" is not a web address.
    return tr("If you are experiencing problems with your BrevantMail account, please follow the steps below:"
              "<br><br>"
              "1. Select 'Send Report' from the BrevantMail application that is on your phone and/or tablet. "
              "Please also select '<a href=\"sendreport\">Send Report</a>' that is located in the Feedback tab. "
              "This will help us to start troubleshooting your issue.<br>"
              "2. Visit our <a href=\"https://www.brevant.example/faq\">frequently asked questions</a> "
              "for a listing of our most common questions.<br>"
              "3. If your question is not listed there, contact customer service at "
              "<a href=\"mailto:support@brevant.example\">support@brevant.example</a> or call +1 555 0100, "
              "Monday to Friday, 9 am to 5 pm.");
}

void MainWindow::showHelp()
{
    // One help window: asking again brings it to the front.
    for (QWebView* open : findChildren<QWebView*>(QStringLiteral("helpView"), Qt::FindDirectChildrenOnly)) {
        // A closed view is deleted only when control returns to the event loop, so it can still be
        // found here. Being hidden, it is skipped and a new one is built.
        if (open->isVisible()) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto* view = new QWebView(this);
    // The search above finds the view by this name and as a direct child of the main window;
    // change either and each request opens another window.
    view->setObjectName(QStringLiteral("helpView"));
    // Having a parent, the view would otherwise be drawn inside the main window; the Tool flag
    // makes it a window of its own that stays above it.
    view->setWindowFlags(Qt::Tool);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setFixedSize(kHelpWindowSize);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // No plug-ins, no requests of the page's own: links come to us.
    MessageViewSettings::apply(view);
    // With every link delegated, a click does not navigate the view: it only emits linkClicked,
    // and the help text stays in place.
    view->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(view, &QWebView::linkClicked, this, &MainWindow::processClickedHelpLinks);
    view->setHtml(helpText(), QUrl());
    WindowPlacement::centreWhenShown(view);
    view->show();
}

void MainWindow::onSendReportBtnClicked()
{
    bool ok = false;
    const QList<Profile> accounts = Manager::instance()->profilesList(&ok);
    // A failed read ends here with a log entry and a warning; no report is offered without the
    // account names.
    if (!ok) {
        l.error(this) << "Select profiles list error " << Q_FUNC_INFO;
        DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
            tr("An internal error occurred, please try again later."), QMessageBox::Ok);
        return;
    }
    SendReportDialog dialog;
    // The logs and names are handed over before exec(), which holds this method until the user is
    // done with the dialog.
    dialog.zipFiles(Log::appender()->logsDirPath(), QStringLiteral("*.log"), QStringLiteral("logs/"));
    dialog.setUserName(joinProfilesName(accounts));
    DialogSeam::exec(&dialog);
}
