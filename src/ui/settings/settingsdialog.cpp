/*
 * Builds a tree of accounts beside a stack of pages and stores what the user typed there. Rows and
 * pages are not linked by pointer: both carry an account id and a page kind, and that pair finds
 * the page for a row. Saving walks the whole stack, but connection tests end later, through
 * signals from the pages, so m_lastPressed and m_passBroken carry the state of a save from the
 * press of a button to the last test result. Accounts can also appear or vanish while the dialog
 * is open, through its menus or Manager's updateProfile signal.
 */
#include "ui/settings/settingsdialog.h"

#include "engine/manager.h"
#include "share/keystore/keymanager.h"
#include "share/keystore/keystoreobserver.h"
#include "share/keystore/ui/managekeyswidget.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/common/storefailure.h"
#include "ui/settings/accountidentityform.h"
#include "ui/settings/addnewaccountdialog.h"
#include "ui/settings/brevantaccountdialog.h"
#include "ui/settings/brevantauthenticationform.h"
#include "ui/settings/othersettingsform.h"
#include "ui/settings/serversettingsform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

static Log::Logger l("SettingsDialog");

namespace {
QString accountEmail(int profileId)
{
    return Manager::instance()->profile(profileId).email();
}
} // namespace

// The order matters: setupUi() creates the widgets the other steps use, and the tree needs its
// model before connections() asks for the selection model, because setModel() installs a new one.
SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    setupUi();
    m_applyPushButton->setEnabled(false);
    initSettingsTreeModel();
    initSettingsTreeView();
    clearStackedWidget();
    readAccountsAndFillUi();
    connections();
    // The first row became current before connections() ran, so no slot switched the stack. Index
    // 0 is the identity page of the first account, which matches that row.
    m_stackedWidget->setCurrentIndex(0);
}

void SettingsDialog::setupUi()
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(tr("Account Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/res/images/settings.png")));
    resize(770, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setHandleWidth(0);
    // Keeps the user from dragging the tree or the pages down to zero width.
    splitter->setChildrenCollapsible(false);
    m_settingsTreeView = new QTreeView(splitter);
    m_settingsTreeView->setObjectName(QStringLiteral("settingsTreeView"));
    m_settingsTreeView->setMinimumWidth(200);
    m_settingsTreeView->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    m_settingsTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_settingsTreeView->setHeaderHidden(true);
    m_stackedWidget = new QStackedWidget(splitter);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    QSizePolicy stackPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With this stretch the extra width of a larger dialog goes to the pages.
    stackPolicy.setHorizontalStretch(1);
    m_stackedWidget->setSizePolicy(stackPolicy);
    // No fixed minimum: the pages' own minimum keeps their labels whole at every font size.
    layout->addWidget(splitter);

    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    m_toolButtonAccountActions = new QToolButton(this);
    m_toolButtonAccountActions->setObjectName(QStringLiteral("toolButtonAccountActions"));
    m_toolButtonAccountActions->setText(tr("Account Actions"));
    m_toolButtonAccountActions->setMinimumSize(200, 23);
    // In this mode the arrow part opens the menu by itself, while the main part just emits
    // clicked(). connections() ties that signal to showAccountActionsMenu(), so both parts lead to
    // the same menu.
    m_toolButtonAccountActions->setPopupMode(QToolButton::MenuButtonPopup);
    m_toolButtonAccountActions->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolButtonAccountActions->setArrowType(Qt::NoArrow);
    buttons->addWidget(m_toolButtonAccountActions);
    buttons->addStretch();
    const auto button = [this, buttons](const QString& text, const char* name) {
        auto* pushButton = new QPushButton(text, this);
        pushButton->setObjectName(QLatin1String(name));
        // In a QDialog push buttons are auto-default, so Enter in a line edit could press one of
        // them, for example save and close while the user is still typing.
        pushButton->setAutoDefault(false);
        buttons->addWidget(pushButton);
        return pushButton;
    };
    m_okPushButton = button(tr("OK"), "okPushButton");
    m_cancelPushButton = button(tr("Cancel"), "cancelPushButton");
    m_applyPushButton = button(tr("Apply"), "applyPushButton");
    layout->addLayout(buttons);
}

void SettingsDialog::initSettingsTreeModel()
{
    m_model = new QStandardItemModel(this);
    m_settingsTreeView->setModel(m_model);
    m_model->setHorizontalHeaderLabels({ tr("Account Settings") });
    m_settingsTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    qzconnect(
        m_settingsTreeView, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(contextMenuOfSettingsTree(QPoint)));
}

void SettingsDialog::initSettingsTreeView()
{
    m_settingsTreeView->setIconSize(QSize(20, 20));
    setFontSizeForWidget(m_settingsTreeView, FontSize13);
}

void SettingsDialog::clearStackedWidget()
{
    // removeWidget() takes a page out of the stack without deleting it, hence the deleteLater().
    // widget(0) returns null once the stack is empty, which ends the loop.
    while (QWidget* page = m_stackedWidget->widget(0)) {
        m_stackedWidget->removeWidget(page);
        page->deleteLater();
    }
}

void SettingsDialog::readAccountsAndFillUi()
{
    bool ok = false;
    const QList<Profile> profiles = Manager::instance()->activeProfilesList(&ok);
    // An empty list with ok set means there are no accounts; a failed read is logged and leaves
    // the tree empty.
    if (!ok) {
        l.error(this) << "Can't retrieve profiles from Manager";
        return;
    }
    for (const Profile& profile : profiles) {
        addAccountToUi(profile);
    }
    if (m_model->rowCount() > 0) {
        m_settingsTreeView->expandAll();
        m_settingsTreeView->selectionModel()->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::Select);
    }
}

void SettingsDialog::connections()
{
    // currentChanged passes the new and the previous index; the slot takes the first alone. The
    // selection model belongs to the current model, so another setModel() call would need this
    // connection made again.
    qzconnect(m_settingsTreeView->selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
        SLOT(setCurrentSettingsWidget(QModelIndex)));
    qzconnect(m_okPushButton, SIGNAL(clicked()), this, SLOT(saveAccountSettings()));
    qzconnect(m_applyPushButton, SIGNAL(clicked()), this, SLOT(saveAccountSettings()));
    qzconnect(m_cancelPushButton, SIGNAL(clicked()), this, SLOT(reject()));
    qzconnect(Manager::instance(), SIGNAL(updateProfile(int, Manager::HbState)), this, SLOT(slotUpdateProfile(int)));
    initAccountActionsMenu();
    qzconnect(m_toolButtonAccountActions, SIGNAL(clicked()), this, SLOT(showAccountActionsMenu()));
}

// Searches the top-level rows, which are the accounts. Returns null for an id that has no row, and
// callers use that to tell whether an account is shown.
QStandardItem* SettingsDialog::profileItem(int profileId) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* item = m_model->item(row);
        if (item->data(ProfileIdRole).toInt() == profileId) {
            return item;
        }
    }
    return nullptr;
}

// Accepts a null item and then returns null. The identity kind is stored on the account row
// itself, not on a child, so a search for AccountIdentityFormId finds nothing here.
QStandardItem* SettingsDialog::widgetItem(QStandardItem* item, int widgetId) const
{
    for (int row = 0; item && row < item->rowCount(); ++row) {
        if (item->child(row)->data(FormIdRole).toInt() == widgetId) {
            return item->child(row);
        }
    }
    return nullptr;
}

// Adds the rows and the pages of one account side by side, so that each kind of row gets its page.
// An external account gets identity, server and other settings; a Pro or HIPAA Brevant account
// gets identity, authentication, keys and other settings. It does not look for an existing row, so
// slotUpdateProfile() checks profileItem() before calling it.
void SettingsDialog::addAccountToUi(const Profile& profile)
{
    auto* account = new QStandardItem(accountRowText(profile));
    account->setData(profile.id(), ProfileIdRole);
    account->setData(int(AccountIdentityFormId), FormIdRole);
    addToStackedWidgetAccountIdentityForm(profile.id());
    const auto child = [account, &profile](const QString& text, SettingsFormId id) {
        auto* item = new QStandardItem(text);
        item->setData(profile.id(), ProfileIdRole);
        item->setData(int(id), FormIdRole);
        account->appendRow(item);
    };
    if (profile.isBrevantMail()) {
        child(tr("Authentication"), AuthenticationFormId);
        addBrevantAuthenticationForm(profile.id());
        if (profile.isProAccount() || profile.isHipaaAccount()) {
            child(tr("Manage Keys"), ManageKeysFormId);
            addToStackedWidgetManageKeys(profile.id());
        }
    } else {
        child(tr("Server Settings"), ServerSettingsFormId);
        addToStackedWidgetServerSettingsForm(profile.id());
    }
    child(tr("Other Settings"), OtherSettingsFormId);
    addToStackedWidgetOtherSettingsForm(profile.id());
    // The account joins the model with its children already attached; expand() needs the index it
    // gets here.
    m_model->appendRow(account);
    m_settingsTreeView->expand(account->index());
}

// Only tags the page; the caller adds it to the stack. Call it before fillUi(), which takes no
// account id: these properties are the one place where the page is told its account.
void SettingsDialog::addPage(QWidget* page, int profileId, SettingsFormId widgetId)
{
    page->setProperty(kPropertyProfileId, profileId);
    page->setProperty(kPropertyWidgetId, int(widgetId));
}

void SettingsDialog::addToStackedWidgetAccountIdentityForm(int profileId)
{
    auto* page = new AccountIdentityForm(this);
    addPage(page, profileId, AccountIdentityFormId);
    page->fillUi();
    // Connected after fillUi(), so that loading the stored values cannot enable Apply.
    qzconnect(page, SIGNAL(inputDataChanged(int, int)), this, SLOT(enableApplyButton()));
    m_stackedWidget->addWidget(page);
}

void SettingsDialog::addBrevantAuthenticationForm(int profileId)
{
    auto* page = new BrevantAuthenticationForm(this);
    addPage(page, profileId, AuthenticationFormId);
    page->fillUi();
    qzconnect(page, SIGNAL(connectionsOk()), this, SLOT(onConnectionsOk()));
    qzconnect(page, SIGNAL(connectionError(ConnectionDirection, QString)), this,
        SLOT(onConnectionError(ConnectionDirection, QString)));
    // Goes straight to the button, so unlike the identity and server pages this one can also
    // disable Apply.
    qzconnect(page, SIGNAL(applyEnabledChanged(bool)), m_applyPushButton, SLOT(setEnabled(bool)));
    m_stackedWidget->addWidget(page);
}

void SettingsDialog::addToStackedWidgetServerSettingsForm(int profileId)
{
    auto* page = new ServerSettingsForm(this);
    addPage(page, profileId, ServerSettingsFormId);
    page->fillUi();
    qzconnect(page, SIGNAL(inputDataChanged(int, int)), this, SLOT(enableApplyButton()));
    qzconnect(page, SIGNAL(connectionsOk()), this, SLOT(onConnectionsOk()));
    qzconnect(page, SIGNAL(connectionError(ConnectionDirection, QString)), this,
        SLOT(onConnectionError(ConnectionDirection, QString)));
    m_stackedWidget->addWidget(page);
}

void SettingsDialog::addToStackedWidgetOtherSettingsForm(int profileId)
{
    auto* page = new OtherSettingsForm(this);
    addPage(page, profileId, OtherSettingsFormId);
    page->fillUi();
    m_stackedWidget->addWidget(page);
}

void SettingsDialog::addToStackedWidgetManageKeys(int profileId)
{
    Manager* manager = Manager::instance();
    bool ok = false;
    const Profile profile = manager->profile(profileId, &ok);
    if (!ok) {
        // Without a readable profile no page is made, and selectWidgetById() then finds none for
        // this kind.
        return;
    }
    const QList<ConnectionSettings> servers = manager->connectionSettingsList(profileId);
    // The user name and password of the first server row open the key store; with no server rows
    // both are empty.
    const QString userName = servers.isEmpty() ? QString() : servers.first().username();
    const QString password = servers.isEmpty() ? QString() : servers.first().password();
    auto* page = new ManageKeysWidget(this);
    addPage(page, profileId, ManageKeysFormId);
    const QSharedPointer<KeyManager> keyManager = KeystoreObserver::instance()->keyManager(profileId);
    if (!keyManager) {
        l.warn(this) << "void SettingsDialog::addToStackedWidgetManageKeys(int)"
                     << "KeyManager is null for" << userName << profileId;
    } else {
        // The key manager is shared through KeystoreObserver, so a key store that is already set
        // is kept and not loaded again.
        if (keyManager->keyStore().isNull()) {
            KeyStore keyStore;
            keyStore.load(userName, password);
            keyManager->setKeyStore(keyStore, true);
        }
        // The page gets a raw pointer, which does not keep the key manager alive.
        page->setKeyManager(keyManager.data());
    }
    page->setMicroAdminHost(manager->microAdminAddress(profile.email()));
    page->setMicroAdminPort(manager->microAdminPort(profile.email()));
    m_stackedWidget->addWidget(page);
    qzconnect(page, SIGNAL(newKey()), this, SLOT(onAddNewKey()));
}

void SettingsDialog::setCurrentSettingsWidget(const QModelIndex& index)
{
    // The current index becomes invalid when the last row goes; the stack is then left as it is.
    if (!index.isValid()) {
        return;
    }
    selectWidgetById(index.data(ProfileIdRole).toInt(), index.data(FormIdRole).toInt());
}

// Compares both id and kind, since one account has several pages and each kind occurs for several
// accounts. If no page matches, the one on show stays.
void SettingsDialog::selectWidgetById(int profileId, int widgetId)
{
    for (int i = 0; i < m_stackedWidget->count(); ++i) {
        QWidget* page = m_stackedWidget->widget(i);
        if (pageProfileId(page) == profileId && pageWidgetId(page) == widgetId) {
            m_stackedWidget->setCurrentIndex(i);
            return;
        }
    }
}

// Chooses the row to open with. Ids below 1 are stored as 0 and select nothing, so -1 leaves the
// first account in place. When the account has no child row of the wanted kind, as with
// AccountIdentityFormId, its own row is used. Making the row current runs
// setCurrentSettingsWidget(), which brings up the page.
void SettingsDialog::setDefaultProfile(int profileId, SettingsFormId widgetId)
{
    m_defaultProfileId = profileId > 0 ? profileId : 0;
    QStandardItem* account = profileItem(m_defaultProfileId);
    if (!account || m_defaultProfileId == 0) {
        return;
    }
    QStandardItem* page = widgetItem(account, widgetId);
    m_settingsTreeView->selectionModel()->setCurrentIndex(
        (page ? page : account)->index(), QItemSelectionModel::Select | QItemSelectionModel::Current);
}

void SettingsDialog::enableApplyButton()
{
    m_applyPushButton->setEnabled(true);
}

// Asks the two kinds of page that can test a login; the others are passed over.
bool SettingsDialog::anyTestRunning() const
{
    for (int i = 0; i < m_stackedWidget->count(); ++i) {
        QWidget* page = m_stackedWidget->widget(i);
        if (auto* server = qobject_cast<ServerSettingsForm*>(page)) {
            if (server->isTestRunning()) {
                return true;
            }
        } else if (auto* authentication = qobject_cast<BrevantAuthenticationForm*>(page)) {
            if (authentication->isTestRunning()) {
                return true;
            }
        }
    }
    return false;
}

// Runs on OK or Apply, and again from onConnectionsOk() after a test. In that second case sender()
// is the page, the cast gives null, and m_lastPressed still names the button that began the save.
// A failing page does not stop the loop: the others are still stored, and several pages may start
// a test in one pass.
void SettingsDialog::saveAccountSettings()
{
    if (auto* button = qobject_cast<QPushButton*>(sender())) {
        m_lastPressed = button;
        // A new pass: the outcome of earlier tests no longer holds the dialog.
        m_passBroken = false;
    }
    // Nothing is stored while a test runs, but the press has been remembered above. If it was OK,
    // onConnectionsOk() picks the save up when the tests are done.
    if (anyTestRunning()) {
        return;
    }
    const bool okPressed = m_lastPressed == m_okPushButton;
    bool overall = true;
    for (int i = 0; i < m_stackedWidget->count(); ++i) {
        QWidget* page = m_stackedWidget->widget(i);
        const int widgetId = pageWidgetId(page);
        bool read = false;
        const Profile account = Manager::instance()->profile(pageProfileId(page), &read);
        bool pageResult = true;
        if (auto* authentication = qobject_cast<BrevantAuthenticationForm*>(page)) {
            // A password that passed its test is applied now, unless the Apply button already did
            // so. A changed one without a passed test under OK goes to the other branch, which
            // holds the dialog open whatever applyChanges() does, as the page reports its outcome
            // by signal.
            if (okPressed && authentication->isConnectionCheckedSuccessfully()) {
                if (!authentication->isConnectionCheckedFromApplyBtn()) {
                    authentication->applyChanges();
                }
            } else if (authentication->isPasswordChanged()) {
                overall = false;
                authentication->applyChanges();
            }
            overall = overall && !authentication->isStoreFailed();
            continue;
        }
        if (widgetId == AccountIdentityFormId) {
            pageResult = saveAccountIdentity(qobject_cast<AccountIdentityForm*>(page));
        } else if (widgetId == OtherSettingsFormId) {
            pageResult = saveOtherSettings(qobject_cast<OtherSettingsForm*>(page));
        } else if (widgetId == ServerSettingsFormId && !(read && account.isBrevantMail())) {
            // An account that could not be read is treated as external here, so its typed server
            // data is not skipped silently. Pages without a branch, such as the keys page, leave
            // pageResult true.
            pageResult = saveServerSettings(qobject_cast<ServerSettingsForm*>(page));
        }
        // Every failed write holds the dialog open, a service account's too.
        overall = overall && pageResult;
    }
    if (!overall || m_passBroken) {
        return;
    }
    if (okPressed) {
        accept();
    } else {
        m_applyPushButton->setEnabled(false);
    }
}

// Lays the typed names and address over the stored record, so fields the page does not show keep
// their values. Returns true when there is nothing to store and false when the dialog must stay
// open.
bool SettingsDialog::saveAccountIdentity(AccountIdentityForm* page)
{
    if (!page) {
        return false;
    }
    Profile typed;
    page->readFromUi(&typed);
    bool read = false;
    Profile record = Manager::instance()->profile(typed.id(), &read);
    // Taken before setEmail() changes the record, so a failure message names the account by its
    // stored address.
    const QString account = read ? record.email() : typed.email();
    record.setName(typed.name());
    record.setFirstName(typed.firstName());
    record.setLastName(typed.lastName());
    record.setEmail(typed.email());
    // Checked before the changed flag, so an external account with invalid data holds the dialog
    // even if this page was not touched. Brevant accounts skip the check.
    if (!record.isBrevantMail() && !page->validateFilledData()) {
        return false;
    }
    if (!page->property(kPropertyIsChanged).toBool()) {
        return true;
    }
    if (!read || !Manager::instance()->editProfile(record)) {
        showStoreFailure(this, tr("The account details of %1 could not be saved.").arg(account));
        return false;
    }
    // Cleared only after a successful write; after a failure the flag stays set and the next pass
    // tries again.
    page->setProperty(kPropertyIsChanged, false);
    if (QStandardItem* item = profileItem(record.id())) {
        item->setText(accountRowText(record));
    }
    emit updateProfile(record);
    return true;
}

// Consults no changed flag, so the settings are written on every pass. The typed values go over
// the stored ones, which keeps whatever the page does not show.
bool SettingsDialog::saveOtherSettings(OtherSettingsForm* page)
{
    if (!page) {
        return false;
    }
    const int profileId = pageProfileId(page);
    Manager* manager = Manager::instance();
    const QString account = accountEmail(profileId);
    bool read = false;
    OtherSettings settings = manager->otherSettings(profileId, &read);
    page->readFromUi(&settings);
    // Unread, a stored row would be taken for none and a second one added.
    bool written = false;
    // A profile id below 1 means the account has no stored row yet. For account 7, settings that
    // come back with id 0 are given id 7 and added; settings that come back with id 7 are edited.
    // After a failed read neither happens, and written stays false.
    if (read && settings.profileId() < 1) {
        settings.setProfileId(profileId);
        written = manager->addOtherSettings(&settings);
    } else if (read) {
        written = manager->editOtherSettings(settings);
    }
    if (!written) {
        l.error(this) << "Can't save other settings to db";
        showStoreFailure(this, tr("The other settings of %1 could not be saved.").arg(account));
    }
    return written;
}

// Returns false also when the user agrees to a test: nothing is stored yet, and that result keeps
// the dialog open until the page reports back.
bool SettingsDialog::saveServerSettings(ServerSettingsForm* page)
{
    if (!page || !page->validateFilledData()) {
        return false;
    }
    if (!page->isCheckedConnection()) {
        const QMessageBox::StandardButton answer
            = DialogSeam::messageBox(this, QMessageBox::Question, QApplication::applicationName(),
                tr("Do you want check connection with new changes in %1?").arg(page->username()),
                QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            page->checkConnection();
            return false;
        }
        // Declining counts as checked, so the next pass does not ask the same question again.
        page->setCheckedConnection(true);
    }
    if (!page->property(kPropertyIsChanged).toBool()) {
        return true;
    }
    return writeServerRows(page);
}

// Hands the incoming and outgoing rows to Manager in one call. rows.at(0) relies on readFromUi()
// having filled the list, incoming row first.
bool SettingsDialog::writeServerRows(ServerSettingsForm* page)
{
    QList<ConnectionSettings> rows;
    page->readFromUi(&rows);
    Manager* manager = Manager::instance();
    const QString account = accountEmail(rows.at(0).profileId());
    if (!manager->editConnectionSettings(rows)) {
        l.error(this) << "Can't edit ConnectionSettings of profile with id:" << rows.at(0).profileId();
        showStoreFailure(this, tr("The server settings of %1 could not be saved.").arg(account));
        return false;
    }
    page->setProperty(kPropertyIsChanged, false);
    return true;
}

// Say OK started tests on pages A and B. When A passes, its rows are written at once, though B is
// still running. When B passes too, its rows are written and a last pass closes the dialog. If B
// fails instead, A's rows stay stored and the dialog stays open, whichever result comes first.
void SettingsDialog::onConnectionsOk()
{
    DialogSeam::messageBox(this, QMessageBox::Information, QApplication::applicationName(),
        tr("Connection settings are filled correctly!"), QMessageBox::Ok);
    // Also true when neither button has been pressed yet and m_lastPressed is null, as after a
    // test started from the page itself: the user sees the message and nothing is stored.
    if (m_lastPressed != m_okPushButton) {
        return;
    }
    if (auto* server = qobject_cast<ServerSettingsForm*>(sender())) {
        if (!writeServerRows(server)) {
            m_passBroken = true;
        }
    } else if (auto* authentication = qobject_cast<BrevantAuthenticationForm*>(sender())) {
        // Its password was tested but not stored: the user has been told, the dialog stays.
        m_passBroken = m_passBroken || authentication->isStoreFailed();
    }
    // Closed by a pass that stores everything, once no test is left.
    if (!anyTestRunning() && !m_passBroken) {
        saveAccountSettings();
    }
}

// The flag set here lasts until OK or Apply is pressed again, so another page's later success
// cannot close the dialog over this failure.
void SettingsDialog::onConnectionError(ConnectionDirection, const QString& reason)
{
    m_passBroken = true;
    const QString account = sender() ? Manager::instance()->profile(pageProfileId(sender())).email() : QString();
    showConnectionWarning(account, reason, tr("If You still wish to proceed, click OK or Apply button."));
}

void SettingsDialog::initAccountActionsMenu()
{
    // setMenu() does not take ownership, so the tool button is made the menu's parent and deletes
    // it.
    m_accountActionsMenu = new QMenu(m_toolButtonAccountActions);
    QAction* brevant = m_accountActionsMenu->addAction(tr("Add Brevant Account"));
    brevant->setObjectName(QStringLiteral("actionAddBrevantAccount"));
    qzconnect(brevant, SIGNAL(triggered()), this, SLOT(createNewBrevantAccount()));
    QAction* external = m_accountActionsMenu->addAction(tr("Add External Account"));
    external->setObjectName(QStringLiteral("actionAddExternalAccount"));
    qzconnect(external, SIGNAL(triggered()), this, SLOT(createNewAccount()));
    m_accountActionsMenu->addSeparator();
    QAction* remove = m_accountActionsMenu->addAction(tr("Remove Account"));
    remove->setObjectName(QStringLiteral("actionRemoveAccount"));
    qzconnect(remove, SIGNAL(triggered()), this, SLOT(removeSelectedAccount()));
    m_toolButtonAccountActions->setMenu(m_accountActionsMenu);
}

void SettingsDialog::showAccountActionsMenu()
{
    m_accountActionsMenu->popup(
        m_toolButtonAccountActions->mapToGlobal(m_toolButtonAccountActions->rect().bottomLeft()));
}

// The position is in viewport coordinates, which is why the viewport maps it to the screen. Child
// rows carry another page kind and get no menu.
void SettingsDialog::contextMenuOfSettingsTree(const QPoint& pos)
{
    const QModelIndex index = m_settingsTreeView->indexAt(pos);
    if (!index.isValid() || index.data(FormIdRole).toInt() != AccountIdentityFormId) {
        return;
    }
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(tr("Delete"));
    qzconnect(remove, SIGNAL(triggered()), this, SLOT(removeSelectedAccount()));
    menu->popup(m_settingsTreeView->viewport()->mapToGlobal(pos));
}

// The dialog's result is not used here. An active account that is not in the tree yet is added by
// slotUpdateProfile() when Manager announces it.
void SettingsDialog::createNewBrevantAccount()
{
    BrevantAccountDialog dialog;
    DialogSeam::exec(&dialog);
}

void SettingsDialog::createNewAccount()
{
    AddNewAccountDialog wizard;
    wizard.setDefaults();
    if (DialogSeam::exec(&wizard) != QDialog::Accepted) {
        return;
    }
    const Profile profile = wizard.getProfile();
    addAccountToUi(profile);
    emit addProfile(profile);
    // addAccountToUi() appends, so the new account is the last row: with two accounts before, it
    // is row 2. ClearAndSelect drops the old selection, and the change of current row shows the
    // new identity page.
    m_settingsTreeView->selectionModel()->setCurrentIndex(
        m_model->index(m_model->rowCount() - 1, 0), QItemSelectionModel::ClearAndSelect);
}

// Brings the tree in line with the account's active state. An active account already shown is left
// alone, so repeated signals add no second row; an inactive one loses its row and pages. An
// account that cannot be read changes nothing.
void SettingsDialog::slotUpdateProfile(int profileId)
{
    bool ok = false;
    const Profile profile = Manager::instance()->profile(profileId, &ok);
    if (!ok || !profile.isValid()) {
        return;
    }
    if (profile.isActiveProfile()) {
        if (!profileItem(profileId)) {
            addAccountToUi(profile);
        }
    } else {
        deleteAccountFromUi(profile.id());
    }
}

// The pages go first. Removing the row then moves the current index to a remaining row, and
// setCurrentSettingsWidget() shows that row's page.
void SettingsDialog::deleteAccountFromUi(int profileId)
{
    removeAccountFromStackedWidgetById(profileId);
    if (QStandardItem* item = profileItem(profileId)) {
        m_model->removeRow(item->row());
    }
}

void SettingsDialog::removeAccountFromStackedWidgetById(int profileId)
{
    // Runs backwards because a removal shifts the later pages down. Going forwards, removing page
    // 3 would move page 4 to index 3, and the loop would step over it.
    for (int i = m_stackedWidget->count() - 1; i >= 0; --i) {
        QWidget* page = m_stackedWidget->widget(i);
        if (pageProfileId(page) == profileId) {
            m_stackedWidget->removeWidget(page);
            page->deleteLater();
        }
    }
}

void SettingsDialog::removeSelectedAccount()
{
    const QModelIndex current = m_settingsTreeView->currentIndex();
    if (!current.isValid()) {
        return;
    }
    // Child rows carry the account's id too, so the removal works from whichever of its rows is
    // current. The id is read before the question, so a change of the current row meanwhile cannot
    // redirect it.
    const int profileId = current.data(ProfileIdRole).toInt();
    if (!confirmAccountRemoval(this)) {
        return;
    }
    // Shown before the removal starts, so that removeProfileFinished() has a dialog to close
    // however soon it is called.
    initProgressDialog();
    startAccountRemoval(
        profileId, this, [this, profileId](bool removed) { removeProfileFinished(profileId, removed); });
}

// Ends the removal begun in removeSelectedAccount(). On failure the rows, pages and keys are left
// untouched, so the user can try again.
void SettingsDialog::removeProfileFinished(int profileId, bool removed)
{
    closeProgressDialog();
    if (!removed) {
        DialogSeam::messageBox(this, QMessageBox::Warning, QApplication::applicationName(),
            tr("Can't remove selected account. Please, try later or contact with customer support"), QMessageBox::Ok);
        return;
    }
    deleteAccountFromUi(profileId);
    KeystoreObserver* observer = KeystoreObserver::instance();
    // The local shared pointer keeps the key manager alive while its keys are deleted and the
    // observer lets go of it. An account without one skips this step.
    if (const QSharedPointer<KeyManager> keyManager = observer->keyManager(profileId)) {
        keyManager->deleteKeys();
        observer->unsetKeyManager(profileId);
    }
    // Emitted last, so receivers find the account already gone from this dialog and its key
    // manager unset.
    emit removeProfile(profileId);
}

// The signal names no account, so the id comes from the tag of the page that sent it.
void SettingsDialog::onAddNewKey()
{
    if (auto* page = qobject_cast<ManageKeysWidget*>(sender())) {
        emit keyReadyForProfile(pageProfileId(page));
    }
}

// The dialog deletes itself on closing and the QPointer then turns null, so a later removal builds
// a new one.
void SettingsDialog::initProgressDialog()
{
    if (!m_progressDialog) {
        m_progressDialog = new QProgressDialog(this);
        m_progressDialog->setAttribute(Qt::WA_DeleteOnClose);
        m_progressDialog->setLabelText(tr("Removing account, please wait a few seconds..."));
        // An equal minimum and maximum make the bar show activity without a percentage, since the
        // removal reports no progress.
        m_progressDialog->setRange(0, 0);
        m_progressDialog->setCancelButton(nullptr);
        m_progressDialog->setModal(true);
        // The cancel and close buttons are taken away because the removal cannot be stopped from
        // here. Changing window flags hides a widget, so show() has to come afterwards.
        m_progressDialog->setWindowFlags(m_progressDialog->windowFlags() & ~Qt::WindowCloseButtonHint);
    }
    m_progressDialog->show();
}

void SettingsDialog::closeProgressDialog()
{
    if (m_progressDialog) {
        m_progressDialog->close();
    }
}
