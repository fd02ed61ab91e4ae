#pragma once

#include "database/profile.h"
#include "ui/settings/settingsform.h"

#include <QDialog>
#include <QModelIndex>
#include <QPointer>

class AccountIdentityForm;
class OtherSettingsForm;
class QMenu;
class QProgressDialog;
class QPushButton;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class ServerSettingsForm;

// "Account Settings": every active account with its pages (identity, servers or password, keys,
// clean-up). OK and Apply store every page; a page whose servers must be tested first starts
// the test, and OK closes the dialog only once every test passed and every write succeeded.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // Tree item roles: the account id and the page kind of a row.
    static const int ProfileIdRole = Qt::UserRole + 18;
    static const int FormIdRole = Qt::UserRole + 19;

    explicit SettingsDialog(QWidget* parent = nullptr);

    void setDefaultProfile(int profileId, SettingsFormId widgetId);

signals:
    void removeProfile(int profileId);
    void addProfile(const Profile& profile);
    void updateProfile(const Profile& profile);
    void keyReadyForProfile(int profileId);

public slots:
    void saveAccountSettings();
    void setCurrentSettingsWidget(const QModelIndex& index);
    void selectWidgetById(int profileId, int widgetId);
    void contextMenuOfSettingsTree(const QPoint& pos);
    void enableApplyButton();
    void removeSelectedAccount();
    void slotUpdateProfile(int profileId);
    void onConnectionsOk();
    void onConnectionError(ConnectionDirection direction, const QString& reason);
    void createNewAccount();
    void createNewBrevantAccount();
    void initAccountActionsMenu();
    void showAccountActionsMenu();
    void onAddNewKey();
    void removeProfileFinished(int profileId, bool removed);

private:
    void setupUi();
    void initSettingsTreeModel();
    void initSettingsTreeView();
    void clearStackedWidget();
    void readAccountsAndFillUi();
    void connections();
    QStandardItem* profileItem(int profileId) const;
    QStandardItem* widgetItem(QStandardItem* item, int widgetId) const;
    void addAccountToUi(const Profile& profile);
    void addPage(QWidget* page, int profileId, SettingsFormId widgetId);
    void addToStackedWidgetAccountIdentityForm(int profileId);
    void addBrevantAuthenticationForm(int profileId);
    void addToStackedWidgetManageKeys(int profileId);
    void addToStackedWidgetServerSettingsForm(int profileId);
    void addToStackedWidgetOtherSettingsForm(int profileId);
    void deleteAccountFromUi(int profileId);
    void removeAccountFromStackedWidgetById(int profileId);
    bool saveAccountIdentity(AccountIdentityForm* page);
    bool saveOtherSettings(OtherSettingsForm* page);
    bool saveServerSettings(ServerSettingsForm* page);
    bool writeServerRows(ServerSettingsForm* page);
    bool anyTestRunning() const;
    void initProgressDialog();
    void closeProgressDialog();

    QStandardItemModel* m_model = nullptr;
    QMenu* m_accountActionsMenu = nullptr;
    QPointer<QPushButton> m_lastPressed;
    QPointer<QProgressDialog> m_progressDialog;
    int m_defaultProfileId = 0;
    // A test of this save pass failed, or a write after a passed test did: OK does not close.
    bool m_passBroken = false;

    QTreeView* m_settingsTreeView = nullptr;
    QStackedWidget* m_stackedWidget = nullptr;
    QToolButton* m_toolButtonAccountActions = nullptr;
    QPushButton* m_okPushButton = nullptr;
    QPushButton* m_cancelPushButton = nullptr;
    QPushButton* m_applyPushButton = nullptr;
};
