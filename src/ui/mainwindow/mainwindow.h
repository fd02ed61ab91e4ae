#pragma once

#include "engine/manager.h"
#include "share/statistics/usagestatistics.h"
#include "ui/common/folderinfo.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSize>

class AccountStartPage;
class QLabel;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QStandardItem;
class QStandardItemModel;
class Ui_MainWindow;

// The one window of the whole run: hidden until the engine has started, then the
// accounts and their folders, the message views and the preview.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum MainWindowViewModes : int { ListViewMode = 0, TableViewMode = 1 };
    enum TreeItemKind : int { AccountTreeItem = 1, FolderTreeItem = 2 };
    enum FolderTypes : int { StandartFolderType = 1, CustomFolderType = 2 };
    enum TreeRoles : int { TreeItemKindRole = Qt::UserRole + 1, TreeItemIdRole, TreeFolderTypeRole };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the application-password check; false: the user did not unlock the data.
    static bool checkPassword();

    void setStatusBarMessageTemp(const QString& text);
    void setStatusBarMessageNorm(const QString& text);

    int currentViewMode() const;
    void setCurrentViewMode(MainWindowViewModes mode);
    void setSizesOfRightPanelSplitter(bool recalculate);
    void saveStateOfUi();

signals:
    void windowShown();

public slots:
    void show();
    void processManagerStarted();
    void processMigrationStarted();
    void processMigrationFinished();
    void onWindowShown();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void slotCurrentTabChanged(int index);
    void onViewModeChanged(int index);
    void onRightSplitterMoved(int pos, int index);
    void onToggleAccountsTree(bool checked);
    void setRightPanel();
    void handleQuit();

private:
    void initStatusBar(const QString& text);
    void initUiElements();
    void applyWindowsStyleForButtons();
    void setFontSizeForButtons();
    void initAccountStartPage();
    void initMessageHeader();
    void initMessagePreview();
    void initUpdateButton();
    void initSortListButton();
    void initToolBar();
    void initViewModeComboBox();
    void setToolTipsForHotkeys();
    void initMessagesTableModel();
    void initAccountsTreeModel();
    void initAccountsTreeView();
    void initAttachmentsTreeModel();
    void initAttachmentsTreeView();
    void connections();
    void restoreStateOfUi();
    void initProgressDialog();
    void fillAccountsTree();
    void setupUi();
    void selectMailbox();
    bool confirmQuit();
    void deleteAttachmentsFromTempDir();
    void deleteImagesFromTempDir();

    Ui_MainWindow* m_ui;
    QStandardItemModel* m_messagesTableModel = nullptr;
    QStandardItemModel* m_accountsTreeModel = nullptr;
    QStandardItemModel* m_attachmentsModel = nullptr;
    QMenu* m_updateMenu = nullptr;
    QMenu* m_sortListMenu = nullptr;
    AccountStartPage* m_accountStartPage = nullptr;
    AccountsFolderInfoTable m_tableSettings;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_busyIndicator = nullptr;
    QPointer<QProgressDialog> m_progressDialog;
    QSize m_widgetSize0;
    QSize m_widgetSize1;
    QSize m_widgetSize2;
    bool m_wasShown = false;
    int m_currentTabIndex = 0;
    UsageStatistics m_usageStatistics;
};
