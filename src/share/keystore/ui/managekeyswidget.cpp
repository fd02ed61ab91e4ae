/*
 * Shows the state of one key manager and passes the user's clicks on to it. The manager can be
 * exchanged at run time: its signals are disconnected, the new one is connected and the labels are
 * read afresh. Status changes come back through onStatusChanged(), which refreshes the panel and
 * reports a match or a failed check to the outside. Generating and syncing go through
 * KeystoreObserver, because they need dialogs.
 */
#include "managekeyswidget.h"

#include "share/keystore/keystoreobserver.h"
#include "share/tools/log/logger.h"
#include "ui_managekeyswidget.h"

static Log::Logger l("ManageKeysWidget");

namespace {
// Indexed by the numeric key status, so the order must follow the enum.
const char* const kStatusTexts[] = {
    "No key",
    "OK",
    "Verifying...",
    "Uploading...",
    "Failed to verify",
    "Keys don't match",
    "User not exist",
    "Failed to upload",
    "Downloading...",
    "Failed to download",
    "Wrong password",
    ("You don't have any keys for synchronization. Please generate a new key or use a different synchronization "
     "location (local file)"),
};
const int kStatusCount = int(sizeof(kStatusTexts) / sizeof(kStatusTexts[0]));
// Catches a missing or surplus text, but not two in the wrong order. With twelve texts,
// EmptyKeystore has to be 11.
static_assert(kStatusCount == KeyManager::EmptyKeystore + 1, "one text for every key status");
const char kNotAvailable[] = "N/A";
} // namespace

ManageKeysWidget::ManageKeysWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui_ManageKeysWidget)
{
    m_ui->setupUi(this);
    // Until another is set, the panel shows a key manager of its own without keys.
    m_keyManager = new KeyManager(this);
    // This first manager is a child of the panel and lives as long as it does, even after
    // setKeyManager() has replaced it.
    attach();
    updateUi();
    connect(
        m_ui->generateKeyPairButton, &QPushButton::clicked, this, &ManageKeysWidget::onGenerateKeyPairButtonClicked);
    connect(m_ui->syncKeystoreButton, &QPushButton::clicked, this, &ManageKeysWidget::onSyncKeystoreButtonClicked);
    connect(m_ui->checkKeyButton, &QPushButton::clicked, this, &ManageKeysWidget::onCheckKeyButtonClicked);
}

ManageKeysWidget::~ManageKeysWidget()
{
    l.debug(this) << "virtual ManageKeysWidget::~ManageKeysWidget()";
    delete m_ui;
}

// Four of the manager's signals are passed on directly as the panel's own. importFinished has two
// receivers, called in the order of connection: listeners hear of the import before the labels are
// refreshed.
void ManageKeysWidget::attach()
{
    if (!m_keyManager) {
        return;
    }
    KeyManager* manager = m_keyManager.data();
    connect(manager, &KeyManager::startActivity, this, &ManageKeysWidget::startActivity);
    connect(manager, &KeyManager::endActivity, this, &ManageKeysWidget::endActivity);
    connect(manager, &KeyManager::newKey, this, &ManageKeysWidget::newKey);
    connect(manager, &KeyManager::importFinished, this, &ManageKeysWidget::keyImported);
    connect(manager, &KeyManager::importFinished, this, &ManageKeysWidget::updateUi);
    connect(manager, &KeyManager::syncStatusChanged, this, &ManageKeysWidget::onStatusChanged);
}

// Must mirror attach(): a connection left out here would let the former manager go on driving the
// panel, and would be doubled if that manager were set again. For a destroyed manager there is
// nothing to do, as Qt has already dropped its connections.
void ManageKeysWidget::detach()
{
    if (!m_keyManager) {
        return;
    }
    KeyManager* manager = m_keyManager.data();
    disconnect(manager, &KeyManager::startActivity, this, &ManageKeysWidget::startActivity);
    disconnect(manager, &KeyManager::endActivity, this, &ManageKeysWidget::endActivity);
    disconnect(manager, &KeyManager::newKey, this, &ManageKeysWidget::newKey);
    disconnect(manager, &KeyManager::importFinished, this, &ManageKeysWidget::keyImported);
    disconnect(manager, &KeyManager::importFinished, this, &ManageKeysWidget::updateUi);
    disconnect(manager, &KeyManager::syncStatusChanged, this, &ManageKeysWidget::onStatusChanged);
}

// Null is accepted and leaves the panel without a manager, with its buttons disabled.
void ManageKeysWidget::setKeyManager(KeyManager* manager)
{
    if (manager == m_keyManager.data()) {
        return;
    }
    detach();
    m_keyManager = manager;
    attach();
    updateUi();
}

KeyManager* ManageKeysWidget::keyManager() const
{
    return m_keyManager.data();
}

void ManageKeysWidget::setMicroAdminHost(const QString& host)
{
    // Without a manager the value is dropped, not kept for a later one; the same holds for the
    // port.
    if (m_keyManager) {
        m_keyManager->setMicroAdminHost(host);
    }
}

void ManageKeysWidget::setMicroAdminPort(quint16 port)
{
    if (m_keyManager) {
        m_keyManager->setMicroAdminPort(port);
    }
}

void ManageKeysWidget::setKeyStore(const KeyStore& store)
{
    l.trace(this) << "void ManageKeysWidget::setKeyStore(const KeyStore&)";
    // A store equal to the current one changes nothing, so the manager is not handed the same keys
    // again.
    if (!m_keyManager || !(store != m_keyManager->keyStore())) {
        return;
    }
    setWindowTitle(store.userName());
    m_keyManager->setKeyStore(store, true);
    updateUi();
}

void ManageKeysWidget::closeKeyStore()
{
    l.debug(this) << "void ManageKeysWidget::closeKeyStore()";
    if (!m_keyManager) {
        return;
    }
    m_keyManager->closeKeyStore();
    updateUi();
}

bool ManageKeysWidget::deleteKeys()
{
    // Without a manager, the answer is false as well.
    return m_keyManager ? m_keyManager->deleteKeys() : false;
}

void ManageKeysWidget::onGenerateKeyPairButtonClicked()
{
    l.trace(this) << "void ManageKeysWidget::onGenerateKeyPairButtonClicked()";
    // Refreshes just when the entropy dialog was confirmed, since otherwise nothing has changed.
    if (m_keyManager && KeystoreObserver::instance()->generateKeyPair(m_keyManager.data())) {
        updateUi();
    }
}

void ManageKeysWidget::onSyncKeystoreButtonClicked()
{
    if (m_keyManager) {
        KeystoreObserver::instance()->syncKeystore(m_keyManager.data());
    }
}

void ManageKeysWidget::onCheckKeyButtonClicked()
{
    if (m_keyManager) {
        m_keyManager->checkTheKeyOnServer();
    }
}

void ManageKeysWidget::onStatusChanged(KeyManager::KeySyncStatus /*oldStatus*/, KeyManager::KeySyncStatus newStatus)
{
    // The labels are refreshed first, so listeners to the signals below find the panel up to date.
    // Other states than these two change the labels alone.
    updateUi();
    if (!m_keyManager) {
        return;
    }
    if (newStatus == KeyManager::VerifyFailed) {
        emit failedToVerifyKey();
    } else if (newStatus == KeyManager::Synced) {
        emit keyMatched(m_keyManager->keyStore().userName());
    }
}

void ManageKeysWidget::updateUi()
{
    l.debug(this) << "void ManageKeysWidget::updateUi()";
    // A destroyed key manager is never touched: the panel then reads as having no keys.
    const int status = m_keyManager ? int(m_keyManager->syncStatus()) : int(KeyManager::NoKey);
    // A status outside the table leaves the previous text standing.
    if (status >= 0 && status < kStatusCount) {
        m_ui->keyStatusLabel->setText(QLatin1String(kStatusTexts[status]));
    }
    const KeyStore store = m_keyManager ? m_keyManager->keyStore() : KeyStore();
    // Without a keystore there is nothing to act on, so the three buttons are locked, while the
    // status text set above remains.
    if (!m_keyManager || store.isNull()) {
        m_ui->syncKeystoreButton->setEnabled(false);
        m_ui->generateKeyPairButton->setEnabled(false);
        m_ui->checkKeyButton->setEnabled(false);
        m_ui->currentKeyGeneratedDate->setText(QLatin1String(kNotAvailable));
        return;
    }
    m_ui->syncKeystoreButton->setEnabled(true);
    m_ui->generateKeyPairButton->setEnabled(true);
    // Locked while a check or an upload is running, so a second check cannot be started on top of
    // it; the next status change unlocks it.
    m_ui->checkKeyButton->setEnabled(status != KeyManager::Verifying && status != KeyManager::Uploading);
    const QDateTime generated = store.generatedTime();
    m_ui->currentKeyGeneratedDate->setText(
        generated.isNull() ? QLatin1String(kNotAvailable) : generated.toString(Qt::TextDate));
}
