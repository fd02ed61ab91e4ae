#pragma once

#include "engine/manager.h"
#include "engine/storewriter.h"
#include "share/keystore/keymanager.h"
#include "share/statistics/usagestatistics.h"
#include "share/tools/settingswriter.h"
#include "ui/common/folderinfo.h"
#include "ui/mainwindow/listreader.h"
#include "ui/mainwindow/startuppasswordcheck.h"
#include "ui/settings/settingsform.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QIcon>
#include <QItemSelection>
#include <QMainWindow>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QTimeZone>
#include <QUrl>

#include <limits>

#include <QSystemTrayIcon>

class AccountStartPage;
class AddressBookWindow;
class Attachment;
class MessageItem;
class MessageItemDelegate;
class MessagesListModel;
struct MailLink;
class QAbstractItemView;
class QAction;
class FailureText;
class QLabel;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QStandardItem;
class QStandardItemModel;
class QTimer;
class ReadMailForm;
class SendMailForm;
class QWindow;
class TraySeam;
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
    enum StandartFolderId : int {
        StandartFolderInbox = 1,
        StandartFolderOutbox,
        StandartFolderDrafts,
        StandartFolderSent,
        StandartFolderSpam,
        StandartFolderTrash,
        StandartFolderFavorite,
        StandartFolderImportant
    };
    // Item data of a message row (the table's column 0, ImportanceRole on column 1).
    enum MessageRoles : int {
        EmailIdRole = Qt::UserRole + 4,
        ProfileIdRole,
        FolderTypeRole,
        FolderIdRole,
        ReadRole,
        DeletedRole,
        SpamRole,
        FavoriteRole,
        SortRole,
        // The message's own type (Inbox, Drafts, ...), whichever folder shows it.
        TypeRole,
        ImportanceRole = Qt::UserRole + 14
    };
    static const int kMessagesPerPage = 50;
    // The message menu's entries, carried in each entry's data.
    enum MessageMenuEntry : int {
        OpenEntry = 1,
        SaveToPdfEntry,
        SpamEntry,
        TrashEntry,
        DeletePermanentlyEntry,
        ReadEntry,
        FavoriteEntry,
        ReplyEntry,
        ReplyAllEntry,
        ForwardEntry,
        MoveToFolderEntry
    };
    // What a read window asks to compose.
    enum ComposeMode : int { ReplyMode = 0, ReplyAllMode, ForwardMode };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the application-password check with the given steps (the dialog's answer among them);
    // false: the user did not unlock the data.
    static bool checkPassword(const StartupPasswordCheck::Steps& steps = StartupPasswordCheck::applicationSteps());

    void setStatusBarMessageTemp(const QString& text);
    void setStatusBarMessageNorm(const QString& text);

    int currentViewMode() const;
    void setCurrentViewMode(MainWindowViewModes mode);
    void setSizesOfRightPanelSplitter(bool recalculate);
    void saveStateOfUi();

    // ---- Accounts tree
    bool currentProfileAndFolderData(int& profileId, int& folderId, int& folderType, int& itemKind) const;
    QStandardItem* profileItem(int profileId) const;
    QStandardItem* folderItem(QStandardItem* accountRow, int folderId, bool isStandart) const;
    void updateUnreadEmailsCount(QStandardItem* accountRow, QStandardItem* folderRow);
    void updateUnreadEmailsCountAllFolders(QStandardItem* accountRow);
    // The folders whose counts follow the read state: Inbox and the custom folders (the others
    // count their messages whether read or not).
    void updateReadStateCounts(QStandardItem* accountRow);
    // Whether every folder count and page asked of the list reader is read and shown.
    bool listsShown() const;
    QIcon getFolderIcon(FolderTypes type, int id) const;

    // ---- Message views: filling, rows, selection
    // With `shown`, the page is read on the list reader and `shown` runs once it is shown, unless
    // another fill came first; without, it is read on the window's connection at once.
    void fillMessagesView(int profileId, int folderId, int folderType, int itemKind, bool keepSearch,
        const std::function<void()>& shown = nullptr);
    void fillMessagesViewForCurrentFolder(const std::function<void()>& shown = nullptr);
    // `attached`: the message has files attached.
    void addMessageRow(const Email& email, const QList<Address>& addresses, bool attached);
    void updateMessageInTable(int emailId, const QModelIndex& index);
    void updateMessageInList(int emailId, const QModelIndex& index);
    int calculateEmailsCountInConversation(const Email& email);
    static int getStandardFolderIdOfEmail(const Email& email);
    static void getItemRolesFromEmail(const Email& email, FolderTypes* folderType, int* folderId);
    void setTableRowFontWeight(int row, bool bold);
    void setFavoriteIcon(int row, bool favorite);
    void setSelectedEmailIdForFolder(int profileId, int folderType, int folderId, int emailId);
    int selectedEmaiIdForFolder(int profileId, int folderType, int folderId) const;
    void selectMessageInView();
    void selectRowByMessageId(int emailId);
    int newSelectableRowNumber(int row) const;
    void selectFirstMessageInList();
    QModelIndex currentMessageItemIndex() const;
    QModelIndex indexByRow(int row) const;
    int emailIdFromItemIndex(const QModelIndex& index) const;
    int emailIdByRow(int row) const;
    QModelIndex indexOfMessageAtPoint(const QPoint& point) const;
    QPoint mapToGlobalByViewMode(const QPoint& point) const;
    bool isReadFromMessageIndex(const QModelIndex& index) const;
    bool isDeletedFromMessageIndex(const QModelIndex& index) const;
    bool isSpamFromMessageIndex(const QModelIndex& index) const;
    bool isFavoriteFromMessageIndex(const QModelIndex& index) const;
    void setReadStatusForRow(int row, bool read);
    bool updateMailboxFor(const Profile& profile);

    // ---- Column layouts and sorting
    void loadTableSettings(int accountId, int folderId, int folderType);
    int queryColumnFromLogicalColumn() const;
    QMenu* createMessagesTableHeaderMenu();
    void onMessagesTableHeaderMenuTriggered(QAction* action);
    void addSortMenuAction(const QString& text, int column, int order);
    QString getSortOrderTextForMenu(Qt::SortOrder order) const;
    void setSortButtonStatus();
    AccountsFolderInfoTable tableSettings() const;
    void setTableSettings(const AccountsFolderInfoTable& settings);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // ---- Opening, replying, printing and saving messages
    // The read window shows at once; its message is read off the window's thread and shown
    // when read (messageOpened).
    void openMessage(int emailId);
    void replyEmail(const QModelIndex& index);
    void replyAllEmail(const QModelIndex& index);
    void forwardEmail(const QModelIndex& index);
    void sendMailFormConnections(SendMailForm* form);
    bool saveMessageToPdf(const QModelIndex& index);
    void closeSendMailForms();
    void closeAddressBookWindow();
    QList<ReadMailForm*> readMailForms() const;
    QList<SendMailForm*> draftMailForms() const;

    // ---- Message menu, moves and drag-and-drop
    QList<QModelIndex> selectedMessageRowIndexes() const;
    bool isCurrentFolderSpamAvailable() const;
    bool moveEmailsTo(QList<int> emailIds, int profileId, int folderId, bool isStandart);
    bool handleMessageDropEvent(QDropEvent* event);
    bool handleMessageMoveEvent(QDragMoveEvent* event);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // ---- Message state operations
    void setFavoriteStaturForRow(int row, bool favorite);
    // These run on the store writer's thread, with its connection: a message's spam or Trash
    // state as asked, and that of its conversation.
    static bool setEmailSpamState(DbManager& db, Email& email, bool spam);
    static bool setReferencedEmailsSpamState(DbManager& db, const Email& email, bool spam);
    static bool setEmailDeletedState(DbManager& db, Email& email, bool deleted);
    static bool setReferencedEmailsDeletedState(DbManager& db, const Email& email, bool deleted);
    // Stops the sending of those of the messages that are being sent; before they go to Trash.
    static void stopSendingLockedMessages(const QList<Email>& emails);
    bool deleteAttachmentsByEmailId(int emailId);
    bool deleteEmailPermanentlyByEmailId(int emailId);
    bool deleteEmailPermanently(int row);
    bool deleteEmailPermanentlyPassiveMode(int row);

    // ---- Mail progress
    void showNotificationMessage(const Email& email);

    // ---- Preview and attachments
    QString messageInfo(int row);
    QString messageInfoFromTable(int row);
    QString messageInfoFromList(int row);
    QString createMessageInfo(const QString& fromAddress, const QString& dateStr, const QString& subject,
        const QString& toAddresses, const QString& ccAddresses, const QString& bccAddresses,
        MessageImportance importance);
    void fillAttachmentsTree(const QList<Attachment>& attachments);
    void addAttachmentToTree(const Attachment& attachment);
    // ---- Custom folders and Trash from the tree
    // The right-click menus of an account row and of a folder row (null for other rows);
    // the caller runs and deletes them.
    QMenu* createAccountItemMenu(QStandardItem* accountRow);
    QMenu* createFolderItemMenu(QStandardItem* folderRow);
    static bool customFolderAlreadyExists(const QList<CustomFolder>& folders, const QString& name);
    // ---- Accounts, keys and first start
    // Asks the registry again off the window's thread; accountTypesChecked() once answered.
    void checkAndUpdateAccountsType();
    void applyAccountTypes(const QHash<QString, int>& types);
    // The row's colour tells the account's type.
    static void setAccountRowType(QStandardItem* accountRow, int type);
    static void showAccountOnRow(QStandardItem* row, const Profile& account, Manager::HbState hbState);
    void initKeyManagerFor(int profileId);
    void checkBrevantAccountForKeys(int profileId);
    void checkForKeys(const QString& host, quint16 port, const QString& email, const QString& password, int profileId);
    void checkFirstStart();
    void initBrevantProfiles(bool firstStart);

signals:
    void windowShown();
    void accountTypesChecked();
    // A folder-wide change ended (its result told, the view read afresh).
    void folderChangeFinished(bool ok);
    // A read state change asked from the window was stored or refused (and the refusal told).
    void readStateWritten(bool ok);
    // Another change of messages asked from the window (favourite, spam, Trash, a move, removal,
    // remote content) was stored (and the view read afresh) or refused (and the refusal told).
    void messagesWritten(bool ok);
    // The answer of the search last asked is shown.
    void searchShown();
    // A read window shows its message; ok false: it was closed before, or the message is gone.
    void messageOpened(int emailId, bool ok);
    // The preview shows the body and files of the message selected (read off the window's thread).
    void previewShown(int emailId);

public slots:
    void show();
    void processManagerStarted();
    void processMigrationStarted();
    void processMigrationFinished();
    void processUpdateProgress(int step, int steps);
    void processRemovalsResumed();
    void processRekeyPostponed(const QString& cause);
    void processDataLocked();
    void onWindowShown();
    void addAccountToTree(const Profile& account, Manager::HbState hbState, bool selectInbox = true);
    void deleteAccountFromTree(int profileId);
    void updateProfile(const Profile& profile);
    void slotUpdateProfile(int profileId, Manager::HbState hbState);
    void slotExternalAccountCreatedFromSettingsDialog(const Profile& account);
    void onHbStateChanged(int profileId, Manager::HbState hbState);
    void updateEmailsCountDraftAndOutbox();
    void selectMailbox();
    void onPrevPageClicked();
    void onNextPageClicked();
    void onSearchBtnClicked();
    void onSearchClearBtnClicked();
    void resyncMessagesStatus();
    void slotViewMessages(int profileId);
    void slotMessageSelectionChanged();
    void selectMessageRow(int row);
    void setMessageStatusRead(const QModelIndex& index, bool isRead);
    // ---- Message state operations
    void setMessagesStatusRead();
    bool setMessageStatusFavorite(int row, bool isFavorite);
    void setMessagesStatusFavorite();
    void setSelectedMessagesStatusSpam();
    void setSelectedMessagesStatusDelete();
    void onToggleDeletedStateRequested(int emailId);
    void deletePermanently();
    void setFolderReadStatus(int profileId, int folderType, int folderId, bool read);
    void setFolderDeletedStatus(int profileId, int folderType, int folderId, bool deleted);
    bool setEmailsReadStateOfFolderStandart(int profileId, EmailType type, bool read);
    bool setEmailsDeletedStateOfFolderStandart(int profileId, int type, bool deleted);
    // ---- Mail progress
    void updateMailbox();
    void updateMailboxByProfileId(int profileId);
    void updateMailboxByUsername(const QString& username);
    void createMenuForUpdateButton();
    void slotIncomingMailStarted(int profileId);
    void slotIncomingMailFinished(int emailId);
    void slotIncomingMailError(int emailId, const QString& errorText);
    void slotIncomingMailProgress(int percent);
    void slotOutgoingMailStarted(int profileId);
    void slotOutgoingMailFinished(int emailId);
    void slotOutgoingMailError(int emailId, const QString& errorText);
    void updateReadMailForms(int sentEmailId);
    void slotMessageDecrypted(int emailId, int profileId);
    // ---- Preview and attachments
    void fillMessagePreview();
    void setMessageHeaderHeight();
    void onRemoteContentBlocked();
    void onUnblockRemoteContentClicked();
    void processClickedLinks(const QUrl& url);
    void processClickedHelpLinks(const QUrl& url);
    void contextMenuOfAttachmentsTree(const QPoint& pos);
    void openAttachmentWithDefaultProgram(const QModelIndex& index);
    void toggleAttachmentsTreeVisibility(int logicalIndex);

    // ---- Column layouts and sorting
    void contextMenuOfMessagesTableHeader(const QPoint& pos);
    void onMessageTableSectionResized(int logicalIndex, int oldSize, int newSize);
    void onMessageTableSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void readSortColumnAndOrder(int column, Qt::SortOrder order);
    void onSortListButtonClicked();
    void createMenuForSortListButton();
    void onSortMenuActionTriggered();

    // ---- Opening, replying, printing and saving messages
    void openMessage(const QModelIndex& index);
    void showReadMessageDialog(int emailId);
    void showSendDraftDialog(int emailId);
    void onReplyBtnClicked();
    void onReplyAllBtnClicked();
    void onForwardBtnClicked();
    void onSendRequested(int emailId, int messageType);
    void showSendMailToDialog(const QString& toAddress, const QString& subject);
    // A new letter filled from a mail link; `subject` is the one it gets when the link has none.
    void showSendMailLinkDialog(const QUrl& link, const QString& subject);
    void onDraftSaved();
    void onMessageSent();
    void deleteForm();
    void showPrintMessageDialog(int emailId);
    void showPrintMessagesDialog();
    void setPrintButtonStatus();

    // ---- Message menu, moves and drag-and-drop
    void showHideMessageOptions(const QList<QModelIndex>& indexes);
    void contextMenuOfMessagesTable(const QPoint& pos);
    void buildMenuForMessage(int row, QMenu* menu);
    void processMenuActionOfMessage(int row, const QAction* action);

    // ---- Custom folders and Trash from the tree
    void contextMenuOfAccountsTree(const QPoint& pos);
    void contextMenuOfAccountItem(const QPoint& pos);
    void contextMenuOfFolderItem(const QPoint& pos);
    void showAddNewFolderDialogForProfile(int profileId);
    void showAddNewFolderDialogForItem(QStandardItem* accountRow);
    void showRenameFolderDialogFor(int profileId, int customFolderId);
    void showRenameFolderDialogForItem(QStandardItem* folderRow);
    void showDeleteFolderDialogFor(int profileId, int customFolderId);
    void showDeleteFolderDialogForItem(QStandardItem* folderRow);
    // The account-data import reports the folders it creates and fills.
    void onCustomFolderCreatedImport(int profileId, int customFolderId);
    void onFolderImported(int profileId, int folderId, bool isStandart = true);
    void updateSelectedFolderImport(int importedProfileId, int importedFolderId, bool isStandart);

    // ---- Opening: the preview's reply, reply-all and forward links call these by name
    void replyEmail(int emailId);
    void replyAllEmail(int emailId);
    void forwardEmail(int emailId);
    // ---- Windows opened from the main window
    void showSendMailDialog();
    void showSendMailDialogFor(int profileId);
    void showSettingsDialog();
    void showAppSettings();
    void inviteContacts();
    void showHelp();
    void onSendReportBtnClicked();
    void showEmptyTrashDialog(int profileId);
    void showAddressBookWindow();
    void importExportActionDialog();
    void showBlackList();
    void processSpamUpdated();

    // ---- Tray icon, hiding and quitting
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void onTrayMessageClicked();
    void onShowAction();
    void onHideAction();
    // The quit nobody can answer: the process is asked to end from outside (a logout, a
    // shutdown, Ctrl+C in its terminal). No question is asked, and none that is open is answered:
    // every compose window's unsaved letter is kept as a draft. Once only.
    void quitUnasked();
    // ---- Accounts, keys and first start
    bool checkAccountForIncorrectHipaaView(Profile* profile);
    void createBrevantAccount();
    void createExternalAccount();
    void removeCurrentAccount(int profileId);
    void removeProfileFinished(int profileId, bool removed);
    void onSyncStatusChanged(KeyManager::KeySyncStatus oldStatus, KeyManager::KeySyncStatus newStatus);
    void onKeystoreSettingsRequested(int profileId);
    void showSettingsDialogFor(int profileId, SettingsFormId widgetId = AccountIdentityFormId);
    void slotRetryDecryptFinished(int profileId);
    void onAuthError(int profileId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // ---- Tray icon, hiding and quitting
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void slotCurrentTabChanged(int index);
    void onViewModeChanged(int index);
    void onRightSplitterMoved(int pos, int index);
    void onToggleAccountsTree(bool checked);
    void setRightPanel();
    void onFolderSelectionChanged();
    // A folder chosen in the tree: its page is read off the window's thread.
    void onFolderClicked();
    void handleQuit();

private:
    // A new letter, from the account of the tree's current row when there is one.
    void showMailLinkDialog(const MailLink& link);
    void initStatusBar(const QString& text);
    void setEngineControlsEnabled(bool enabled);
    // Before the engine has started: the window shows itself with `text` in the status bar and
    // nothing that needs the engine.
    void showStartWork(const QString& text);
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
    void initMessagesList();
    void initMessagesTableModel();
    void initMessagesTableView();
    void initAccountsTreeModel();
    void initAccountsTreeView();
    void initAttachmentsTreeModel();
    void initAttachmentsTreeView();
    void connections();
    void restoreStateOfUi();
    void initProgressDialog();
    void fillAccountsTree();
    void addStandartFoldersToTree(QStandardItem* accountRow);
    void addFolderToTree(QStandardItem* accountRow, const QString& name, FolderTypes type, int id);
    void setupUi();
    void connectAccounts();

    // ---- The lists' pages: searches, pages read again and the folders' counts are read off the
    // window's thread, the newest page asked shown when it is read, and so is a folder's own page
    // when the user chose it, its page, its sort or the view; other fills read it on the window's
    // connection.
    // `shown` as for fillMessagesView; none: at once.
    void showMailbox(const std::function<void()>& shown);
    void showPage(const ListReader::Request& request, const ListReader::Answer& answer, bool again);
    ListReader* listReader();
    // The messages the user opens (the preview's, a read window's) are read on a reader and
    // connection of their own: a click waits for no page or count that the arrivals of a fetch
    // keep asking of the list reader.
    ListReader* messageReader();
    // The shown list's page as the reader reads it; false for a row that lists no messages.
    bool listRequest(int profileId, int folderId, int folderType, ListReader::Request* request);
    // The page request of the folder shown, as its fill asks it; false when no folder is shown.
    bool shownFolderRequest(ListReader::Request* request);
    void fillSearchResult(int profileId, int folderId, int folderType);
    // The shown folder's page read afresh; its rows stay meanwhile, and change in place.
    void refillShownPage();
    // Runs `refill`, a fill of the shown folder that would read its page on the window's
    // connection, once the page is read off the window's thread: the fill shows that page. A
    // later refill of the same `key` asked before the read starts runs in its place; a search, or
    // a folder or page changed meanwhile, is read by the fill itself.
    void refillWithPageRead(const QString& key, const std::function<void()>& refill);
    // The window's own change just asked shows at once: the shown page again, without reading
    // it, when the folder still shows it (the store's page follows once the change is written);
    // else the folder's page read afresh.
    void showAskedChange();
    // Counts the previews asked: the answer of one asked before the last is stale.
    int m_previews = 0;
    // The message the preview being read marks read once it shows it; 0: none.
    int m_markOnShow = 0;
    // The hint the preview shows in place of a message; empty: a message, or nothing.
    QString m_previewHint;
    // The preview shows m_previewHint's page (an empty one for an empty hint) and nothing else.
    bool m_previewHintShown = false;
    // While another folder's rows replace the shown ones, the preview stays empty: the selection
    // the old rows take with them loads no hint page, which the new rows would replace at once.
    bool m_leavingFolder = false;
    // The hint for the rows shown now, with none selected.
    QString emptyPreviewHint() const;
    void showPreviewHint(const QString& hint);
    // A preview that shows a hint, with no row selected, follows the rows shown: mail arrived in
    // an empty folder, or the rows gone.
    void previewHintFollowsList();
    // The page refillWithPageRead read, while its refill runs.
    std::unique_ptr<QPair<ListReader::Request, ListReader::Answer>> m_pageRead;
    void showListAnswer(const ListReader::Request& request, const ListReader::Answer& answer, bool afresh);
    // A folder's count of unread messages (for some folders: of all), as its row shows it.
    static int folderCount(DbManager& db, int profileId, int folderType, int folderId, const QString& search);
    QPointer<ListReader> m_listReader;
    QPointer<ListReader> m_messageReader;
    // Counts the fills of the message views: an answer asked before the last fill is stale.
    int m_fills = 0;
    // The user's zone for the rows of the page being shown.
    QTimeZone m_rowsZone;
    // The list shown last, shown again at once (with the window's changes not stored yet)
    // while it is read afresh.
    bool m_listShown = false;
    ListReader::Request m_shownList;
    ListReader::Answer m_shownListAnswer;
    QHash<int, int>* standartFolderPages(int folderId);
    void stepPage(int step);
    void clearMessageViews();

    void addRowToTable(const Email& email, const QList<Address>& addresses, bool attached);
    void addRowToList(const Email& email, const QList<Address>& addresses, bool attached);
    // A page's row: the message as shown (with the window's changes the store has not taken
    // yet), its addresses and whether it has files attached.
    struct PageRow
    {
        Email email;
        QList<Address> addresses;
        bool attached = false;
    };
    // The page's rows shown in the current view. `again`: the list shown already, whose rows
    // change in place while the user's selection, its preview and the place the user looks at
    // stay; otherwise the rows of a list just chosen, from its top.
    void showRows(const QList<PageRow>& rows, bool again);
    void mergeRows(const QList<PageRow>& rows);
    void insertPageRow(int row, const PageRow& pageRow);
    void insertTableRow(int row, const PageRow& pageRow);
    void insertListRow(int row, const PageRow& pageRow);
    void updatePageRow(int row, const PageRow& pageRow);
    void fillTableRow(const QList<QStandardItem*>& items, const PageRow& pageRow);
    void fillListItem(MessageItem* item, const PageRow& pageRow);
    QAbstractItemView* messageView() const;
    // Rows change under the user's selection: its effects (preview, remembered message) wait.
    bool m_refilling = false;
    // The rows shown are those of a refill for arrived mail.
    bool m_showingArrivals = false;
    // The mouse on the message view's rows: true when the event was taken.
    bool filterMessageClick(QObject* watched, QEvent* event);
    // The last press on the message view, for a double click whose rows a refill moved.
    struct Press
    {
        int emailId = 0;
        QPoint pos;
        Qt::MouseButton button = Qt::NoButton;
        ulong timestamp = 0;
        bool swallowRelease = false;
    };
    Press m_press;
    // Whether a folder-wide Mark All Unread of the message's account waits or runs: a message
    // read meanwhile is marked read again after it, though its row shows it read.
    bool unreadChangeWaits(int emailId) const;
    // The message the preview just showed is read; `storedRead`: as the preview read it.
    void markShownRead(int emailId, bool storedRead);
    void setItemRolesForMessageTable(QStandardItem* item, const Email& email);
    void setItemRolesForMessageList(MessageItem* item, const Email& email);
    int fileAttachmentsCount(int emailId);

    // Column layouts and sorting.
    void checkForCustomFolderSettings(int accountId);
    void applyTableLayout(const FolderInfo& info);
    QString columnUid(int column) const;
    FolderInfo* currentStoredLayout(bool sortChange);
    void connectColumns();

    // Opening and composing.
    void openComposeFor(int emailId, int mode);
    bool updateStandardFolderCounts(int folderId);
    void connectOpen();

    // Message menu and moves.
    void addMoveToMenu(QMenu* menu);
    void moveSelectedMessages(const QAction* action);
    void connectMenu();

    bool confirmQuit();
    // The quit the user confirmed: the other windows are closed, each compose window asking
    // whether to keep its letter; the client ends only when every one of them closed.
    void quitAsked();
    // ---- Message state operations
    bool removeEmailAndItsFiles(int emailId);
    void removeEmailsPermanently(
        int profileId, const QList<int>& ids, const QString& failed, const QString& someFailed);
    void tellStoreFailure(const QString& what, int otherProfileId = 0);
    // The same for a refusal met by the store writer, with its reason.
    void tellStoreFailure(const QString& what, const QString& reason, int otherProfileId = 0);
    QString currentAccountAddress() const;
    static QString accountAddress(int profileId);
    // A folder's name as the tree shows it, without its count.
    QString folderName(int profileId, int folderType, int folderId) const;
    static QString folderName(const QStandardItem* folderRow);
    // ---- Changes of messages: written off the window's thread by the store writer, one after
    // another in the order asked, and shown at once.
    StoreWriter* storeWriter();
    // An account whose removal has begun takes no further change of its messages: the removal
    // waits only for the changes asked before it, and the account's messages and files go. True,
    // after telling the user `what` (over `parent`, else the window) and why, when one of the
    // accounts is being removed.
    bool refusedForRemoval(
        const QList<int>& profileIds, const std::function<QString()>& what, QWidget* parent = nullptr);
    // What the window shows of its changes that the store has not taken yet, over every page it
    // reads meanwhile: messages that leave the folder shown when they were asked, read and
    // favourite marks.
    struct PendingChange
    {
        QSet<int> leaving;
        QHash<int, bool> read;
        QHash<int, bool> favorite;
        // The folder the messages leave (set by showPending).
        int profileId = 0;
        int folderType = 0;
        int folderId = 0;
        // Once stored: the list reader's reads asked by then. A page asked before may have been
        // read before the store took the change, and shows it still.
        quint64 storedAt = 0;
    };
    // Registers a change shown before it is stored; its ticket ends it once the store answered.
    int showPending(PendingChange change);
    // `stored`: the store took the whole change; a page read before that still shows it.
    void endPending(int ticket, bool stored);
    // The message as the window shows it meanwhile on a page of the list reader's `asked` (see
    // ListReader::Answer; the largest value: read just now); false when its row is not shown.
    bool applyPending(Email* email, quint64 asked = std::numeric_limits<quint64>::max()) const;
    // A page asked after them is shown: the stored changes no page to come lacks are done.
    void forgetStoredPending(quint64 asked);
    QMap<int, PendingChange> m_pendingChanges; // by ticket, the latest last
    int m_pendingTicket = 0;
    // Shows what the store holds once the store writer stored a change: the accounts' counts and
    // the shown page, in place (the folder's message selected again with `reselect`, when none
    // is); then tells messagesWritten(true). Answers
    // that come together (as after a folder-wide change) are shown once, when the window's loop
    // turns, so the loop is not held by one read of the page per answer.
    void refreshAfterWrite(const QList<int>& profileIds, bool reselect);
    void refreshWritten();
    QSet<int> m_refreshAccounts;
    bool m_refreshReselect = false;
    int m_refreshAnswers = 0;
    bool m_refreshScheduled = false;
    // Whether the messages of the selection leave the shown folder when moved to that folder.
    bool leavesShownFolder(int profileId, int folderId, bool isStandart) const;
    // Read state of the messages and their conversations.
    struct ReadStateWrite
    {
        int profileId = 0;
        QList<int> emailIds;
        bool isRead = false;
        QString failure; // %1 the account's address
    };
    void writeReadState(const QList<int>& emailIds, bool isRead, const QString& failure);
    void endReadStateWrite(const ReadStateWrite& write, bool ok, const QString& reason);
    // Favourite state of the messages alone.
    void writeFavoriteState(const QList<int>& emailIds, bool favorite, const QString& failure);
    // A read window's request that its message be marked read.
    void onReadWindowShowed(int emailId);
    // Remote content allowed for a message, from the preview or a read window.
    void allowRemoteContent(int emailId, ReadMailForm* form);
    // The shown row of a message, invalid when the page does not show it.
    QModelIndex indexOfEmail(int emailId) const;
    QString notCreated(const QString& folder, int profileId) const;
    QString notRenamed(const QString& folder, const QStandardItem* accountRow) const;
    // ---- Mail progress
    void connectProgress();
    void connectProgressOf(int profileId);
    void endOfCycle(QList<int>* profiles);
    // Refills the folder shown for mail that arrived in it once the window's loop turns, and no
    // sooner than a while after the last such refill (a fetch stores tens of messages a second).
    void refillForArrival(const QModelIndex& folder);
    void refillArrivalFolder();
    // Every folder of the account counted afresh for mail that joined a conversation, at most that
    // often; and at once when the account's fetch ends.
    void recountForArrival(int profileId);
    void recountArrivalAccounts();
    void recountAtFetchEnd();
    // The arrival folder's page shown afresh, where the user looks, while it is still shown.
    void showArrivals();
    // A failed fetch (incoming) or send (outgoing) of the reporting account stays shown in the
    // status area and on the account's row until its next fetch or send succeeds (an empty text).
    void setMailError(bool incoming, const QString& errorText);
    // The end of a cycle in which nothing failed.
    void clearMailError(bool incoming);
    void showMailErrors();
    // A rebuilt account row shows the account's failures again.
    void markAccountRow(QStandardItem* row) const;
    // ---- Preview and attachments
    void connectPreview();
    void connectAttachments();
    void parseUrlAndDoRelatedAction(const QUrl& url);
    void deleteAttachmentsFromTempDir();
    void deleteImagesFromTempDir();

    Ui_MainWindow* m_ui;
    QStandardItemModel* m_messagesTableModel = nullptr;
    MessagesListModel* m_messagesListModel = nullptr;
    MessageItemDelegate* m_messagesListDelegate = nullptr;
    QStandardItemModel* m_accountsTreeModel = nullptr;
    QStandardItemModel* m_attachmentsModel = nullptr;
    QMenu* m_updateMenu = nullptr;
    QMenu* m_sortListMenu = nullptr;
    AccountStartPage* m_accountStartPage = nullptr;
    AccountsFolderInfoTable m_tableSettings;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    bool m_applyingTableLayout = false;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_busyIndicator = nullptr;
    QPointer<QProgressDialog> m_progressDialog;
    QSize m_widgetSize0;
    QSize m_widgetSize1;
    QSize m_widgetSize2;
    bool m_wasShown = false;
    bool m_endingUnasked = false;
    bool m_engineStarted = false;
    // Shown while an older store is brought up to date: the controls that need the engine wait.
    bool m_updating = false;
    int m_currentTabIndex = 0;
    UsageStatistics m_usageStatistics;
    // The settings files of the window and the windows it opens are saved off this thread while it
    // lives; what waits at the end of the event loop (its state written at a Quit) is saved then.
    SettingsWriter m_settingsWriter;

    // Page of each folder per account (1-based), and of the search result.
    QHash<int, int> m_inboxPages;
    QHash<int, int> m_outboxPages;
    QHash<int, int> m_draftsPages;
    QHash<int, int> m_sentPages;
    QHash<int, int> m_spamPages;
    QHash<int, int> m_trashPages;
    QHash<int, int> m_favoritePages;
    QHash<int, int> m_importantPages;
    QHash<int, int> m_searchPages;
    QHash<int, QHash<int, int>> m_customFolderPages;
    bool m_searchMode = false;

    // The message last selected in each folder: account, folder type, folder id.
    QHash<int, QHash<int, QHash<int, int>>> m_selectedEmailIds;

    // Open read windows by message id; compose windows on stored drafts and outbox messages.
    QMap<int, QPointer<ReadMailForm>> m_readMailForms;
    QMap<int, QPointer<SendMailForm>> m_sendMailForms;

    // Mail progress: the accounts whose fetch or send cycle runs; the tray for notifications.
    QList<int> m_receivingProfiles;
    QList<int> m_sendingProfiles;
    struct MailError
    {
        int profileId;
        bool incoming;
        QString text;
    };
    QList<MailError> m_mailErrors; // the latest last
    QString mailErrorText(const MailError& error) const;
    // Accounts (and direction, true for incoming) with a failed message in the running cycle:
    // the cycle's end does not count as a success for them.
    QSet<QPair<int, bool>> m_failedInCycle;
    FailureText* m_mailErrorText = nullptr;
    TraySeam* m_trayIcon = nullptr;
    // The folder shown when mail last arrived in it, when it was last refilled for that, and the
    // refill waiting for its turn.
    QPersistentModelIndex m_arrivalFolder;
    QElapsedTimer m_sinceArrivalRefill;
    QTimer* m_arrivalRefill = nullptr;
    // The accounts whose folders wait to be counted for mail that arrived.
    QSet<int> m_arrivalRecounts;
    QTimer* m_arrivalRecount = nullptr;
    // ---- Custom folders and Trash from the tree
    void connectFolders();
    QStandardItem* customFolderRow(int profileId, int customFolderId) const;

    // ---- Windows opened from the main window
    void connectWindows();
    int currentProfileId() const;
    QString helpText() const;
    // ---- Custom folders and Trash from the tree
    void emptyTrash(int profileId);

    // ---- Folder-wide changes: queued, and run one at a time off the window's thread, each on a
    // connection of its own; the busy bar and the status text show the running one.
    struct FolderChange
    {
        enum Kind { Read, Deleted, EmptyTrash };
        int profileId;
        int folderType;
        int folderId;
        Kind kind;
        bool value;
        // The last message id when it was asked: mail stored later is not changed.
        int upToId = 0;
        // The store writer's count of changes asked, this one included (not compared).
        int asked = 0;
        bool operator==(const FolderChange& other) const
        {
            return profileId == other.profileId && folderType == other.folderType && folderId == other.folderId
                && kind == other.kind && value == other.value && upToId == other.upToId;
        }
    };
    void queueFolderChange(FolderChange change);
    void showFolderChangeRunning();
    // The message type a standard mail folder (Inbox, Outbox, Drafts, Sent) lists, -1 for the others.
    static int mailFolderType(int folderId);
    // Runs on the store writer's thread; the outcome's ids are Empty Trash's messages.
    static StoreWriter::Outcome runFolderChange(DbManager& db, const FolderChange& change);
    void endFolderChange(const FolderChange& change, const StoreWriter::Outcome& outcome);
    QString folderChangeText(const FolderChange& change, bool running, bool failed) const;
    QList<FolderChange> m_folderChanges; // the first one runs
    void setComposeAvailable(bool available);
    // Forgotten when it goes, by the pointer alone: a slot of the window's own would run while the
    // window's destructor deletes it (a logout with the address book open).
    QPointer<AddressBookWindow> m_addressBookWindow;

    // ---- Tray icon, hiding and quitting
    void createTrayIcon();
    void createTrayMenu();
    void setTrayMenuShown(bool shown);
    QMenu* m_trayMenu = nullptr;
    QAction* m_showAction = nullptr;
    QAction* m_hideAction = nullptr;
    // The client's windows that the last hide took away, for Show to bring back.
    QList<QPointer<QWindow>> m_windowsHiddenToTray;
    // ---- Accounts, keys and first start
    // Accounts whose retry of undecryptable messages runs.
    QHash<int, bool> m_decryptingProfiles;
    bool m_isSettingsDialogOpen = false;
};

// The tree icon of a service account in a home-bridge state.
QIcon connectionIcon(Manager::HbState state);

// The default column layouts: one folder's, and the table of every folder of an account.
FolderInfo defaultFolderInfo(bool incoming);
FolderInfoTable defaultColumnInfoList();
FolderInfo folderInfoByFolderId(int folderType, int folderId, const FolderInfoTable& table);

// The eleven columns of the message table: their uids (the layouts' keys) and header texts.
QStringList messageColumnUids();
QStringList messageColumnNames();

// The standard folder of a message type, and the folder (id, is standard) a message lies in.
int emailTypeToStandartFolderId(int emailType);
QPair<int, bool> folderIdFor(const Email& email);
// The accounts' addresses joined by commas, for the problem report.
QString joinProfilesName(const QList<Profile>& profiles);
