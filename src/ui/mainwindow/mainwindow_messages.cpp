// The message views' contents: which page of which folder is shown, the page buttons and the
// count label, and the search box.
#include "share/tools/log/logger.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"
#include "utils.h"

#include <QScopedValueRollback>
#include <QStandardItemModel>

static Log::Logger l("MainWindow");

namespace {
// What a folder's page leaves out of its rows.
enum LeaveOut { LeaveOutNothing = 0, LeaveOutDeleted = 1, LeaveOutDeletedSpamCustom = 2 };

bool leftOut(const Email& email, int leaveOut)
{
    switch (leaveOut) {
    case LeaveOutDeleted:
        return email.isDeleted();
    case LeaveOutDeletedSpamCustom:
        return email.isDeleted() || email.isSpam() || email.customFolderId() > 0;
    default:
        return false;
    }
}
} // namespace

void MainWindow::clearMessageViews()
{
    m_listShown = false;
    // A press on a row of the list shown before starts no double click on this one.
    m_press = Press();
    m_messagesTableModel->setRowCount(0);
    m_messagesListModel->clear();
}

void MainWindow::fillMessagesView(
    int profileId, int folderId, int folderType, int itemKind, bool keepSearch, const std::function<void()>& shown)
{
    ++m_fills;
    m_searchMode = keepSearch;
    if (!keepSearch) {
        m_ui->searchEdit->clear();
    }
    if (itemKind != FolderTreeItem) {
        clearMessageViews();
        return;
    }
    loadTableSettings(profileId, folderId, folderType);
    const bool knownType = folderType == StandartFolderType || folderType == CustomFolderType;
    ListReader::Request request;
    const bool listed = knownType && listRequest(profileId, folderId, folderType, &request);
    // The list shown read afresh keeps its rows meanwhile: the page read changes them in place,
    // under the user's selection. Any other list starts empty.
    const bool again = listed && m_listShown && request == m_shownList;
    if (!again) {
        clearMessageViews();
    }
    if (keepSearch && !m_ui->searchEdit->text().isEmpty()) {
        fillSearchResult(profileId, folderId, folderType);
        return;
    }
    if (!knownType) {
        l.error(this) << "Wrong folder type value:" << folderType;
        return;
    }
    if (!listed) {
        return;
    }
    // A refill whose page was read for another request (the folder, page or order changed
    // meanwhile) reads this one off the window's thread as well.
    const bool refilling = m_pageRead != nullptr;
    if (!shown && refilling && m_pageRead->first == request) {
        const ListReader::Answer answer = std::move(m_pageRead->second);
        m_pageRead.reset();
        showListAnswer(request, answer, false);
        return;
    }
    m_pageRead.reset();
    if (!shown && !refilling) {
        // The reads of the list reader, on the window's own connection.
        showListAnswer(request, ListReader::answer(Manager::instance()->connection(), request), false);
        return;
    }
    // The page of a large folder takes tens of milliseconds to read while other connections
    // write; the user's click does not wait for it.
    if (!again) {
        m_ui->nextButton->setEnabled(false);
        m_ui->prevButton->setEnabled(false);
        m_ui->emailCountLabel->clear();
    }
    const int fill = m_fills;
    listReader()->read(request, [this, fill, request, shown](const ListReader::Answer& answer) {
        if (fill != m_fills) {
            return;
        }
        showListAnswer(request, answer, false);
        if (fill == m_fills && shown) {
            shown();
        }
    });
}

// The part every list's page shares: buttons, rows, the step back from an emptied page and the
// count label. `again`: the same list is shown, its rows change in place.
void MainWindow::showPage(const ListReader::Request& request, const ListReader::Answer& answer, bool again)
{
    const int page = request.page;
    const QList<Email>& emails = answer.emails;
    m_ui->nextButton->setEnabled(answer.count - page * kMessagesPerPage >= 1);
    m_ui->prevButton->setEnabled(page != 1);
    // What each list leaves out of a page.
    int leaveOut = LeaveOutNothing;
    if (request.list == ListReader::List::Type) {
        leaveOut = LeaveOutDeletedSpamCustom;
    } else if (request.list == ListReader::List::Spam) {
        leaveOut = LeaveOutDeleted;
    }
    m_rowsZone = QTimeZone::systemTimeZone();
    QList<PageRow> rows;
    for (const Email& email : emails) {
        // The window's own changes that the store has not taken yet show already.
        Email shown = email;
        if (leftOut(email, leaveOut) || !applyPending(&shown, answer.asked)) {
            continue;
        }
        rows.append({ shown, answer.addresses.value(email.id()), answer.attached.contains(email.id()) });
    }
    forgetStoredPending(answer.asked);
    showRows(rows, again);
    if (emails.isEmpty() && page > 1) {
        onPrevPageClicked();
        return;
    }
    previewHintFollowsList();
    if (answer.count > 0 && !emails.isEmpty()) {
        // The rows shown decide the range: while a fetch stores messages, the count may have
        // been read before or after the page.
        const int first = (page - 1) * kMessagesPerPage + 1;
        const int last = first + emails.size() - 1;
        m_ui->emailCountLabel->setText(
            tr("Showing messages %1-%2 of %3").arg(first).arg(last).arg(qMax(answer.count, last)));
        return;
    }
    m_ui->emailCountLabel->setText(tr("There are no messages"));
    if (request.list == ListReader::List::Type) {
        // A folder emptied under the preview does not keep showing its last message.
        fillMessagePreview();
    }
}

int MainWindow::mailFolderType(int folderId)
{
    switch (folderId) {
    case StandartFolderInbox:
        return Inbox;
    case StandartFolderOutbox:
        return Outbox;
    case StandartFolderDrafts:
        return Drafts;
    case StandartFolderSent:
        return Sent;
    default:
        return -1;
    }
}

bool MainWindow::listsShown() const
{
    return !m_listReader || m_listReader->idle();
}

ListReader* MainWindow::listReader()
{
    if (!m_listReader) {
        m_listReader = new ListReader(this);
    }
    return m_listReader;
}

ListReader* MainWindow::messageReader()
{
    if (!m_messageReader) {
        m_messageReader = new ListReader(this);
    }
    return m_messageReader;
}

bool MainWindow::listRequest(int profileId, int folderId, int folderType, ListReader::Request* request)
{
    request->profileId = profileId;
    request->text = escape(m_ui->searchEdit->text());
    request->sortColumn = queryColumnFromLogicalColumn();
    request->order = m_sortOrder;
    request->typeOrFolderId = 0;
    if (folderType == CustomFolderType) {
        request->list = ListReader::List::CustomFolder;
        request->typeOrFolderId = folderId;
        request->page = m_searchMode ? m_searchPages.value(profileId, 1)
                                     : m_customFolderPages.value(profileId).value(folderId, 1);
        return true;
    }
    const QHash<int, ListReader::List> lists { { StandartFolderSpam, ListReader::List::Spam },
        { StandartFolderTrash, ListReader::List::Trash }, { StandartFolderFavorite, ListReader::List::Favorite },
        { StandartFolderImportant, ListReader::List::Important } };
    if (mailFolderType(folderId) >= 0) {
        request->list = ListReader::List::Type;
        request->typeOrFolderId = mailFolderType(folderId);
    } else if (lists.contains(folderId)) {
        request->list = lists.value(folderId);
    } else {
        return false;
    }
    const QHash<int, int>* pages = standartFolderPages(folderId);
    request->page = m_searchMode ? m_searchPages.value(profileId, 1) : pages->value(profileId, 1);
    return true;
}

// The search runs on the reader; meanwhile the window shows the same search's last answer, with
// its own changes that the store has not taken yet, or that it is searching.
void MainWindow::fillSearchResult(int profileId, int folderId, int folderType)
{
    ListReader::Request request;
    if (!listRequest(profileId, folderId, folderType, &request)) {
        return;
    }
    const int fill = m_fills;
    if (m_listShown && m_shownList == request) {
        showListAnswer(request, m_shownListAnswer, false);
        if (fill != m_fills) {
            // The page emptied and the one before is asked instead.
            return;
        }
    } else {
        m_listShown = false;
        m_ui->nextButton->setEnabled(false);
        m_ui->prevButton->setEnabled(request.page > 1);
        m_ui->emailCountLabel->setText(tr("Searching..."));
    }
    listReader()->read(request, [this, fill, request](const ListReader::Answer& answer) {
        if (fill == m_fills) {
            showListAnswer(request, answer, true);
        }
    });
}

bool MainWindow::shownFolderRequest(ListReader::Request* request)
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (!currentProfileAndFolderData(profileId, folderId, folderType, itemKind) || itemKind != FolderTreeItem
        || !listRequest(profileId, folderId, folderType, request)) {
        return false;
    }
    // Outside a search the fill empties the search box first.
    if (!m_searchMode) {
        request->text.clear();
    }
    return true;
}

void MainWindow::refillShownPage()
{
    ListReader::Request request;
    if (!shownFolderRequest(&request)) {
        return;
    }
    const int fill = m_fills;
    listReader()->read(request, [this, fill, request](const ListReader::Answer& answer) {
        if (fill == m_fills) {
            showListAnswer(request, answer, true);
        }
    });
}

void MainWindow::refillWithPageRead(const QString& key, const std::function<void()>& refill)
{
    ListReader::Request request;
    if (m_searchMode || !shownFolderRequest(&request)) {
        refill();
        return;
    }
    const quint64 asked = listReader()->asked() + 1;
    listReader()->read(key, [this, request, asked, refill](DbManager& db) -> std::function<void()> {
        ListReader::Answer answer = ListReader::answer(db, request);
        answer.asked = asked;
        return [this, request, answer, refill] {
            m_pageRead = std::make_unique<QPair<ListReader::Request, ListReader::Answer>>(request, answer);
            refill();
            m_pageRead.reset();
        };
    });
}

void MainWindow::showAskedChange()
{
    ListReader::Request request;
    if (!m_searchMode && m_listShown && shownFolderRequest(&request) && request == m_shownList) {
        const ListReader::Answer answer = m_shownListAnswer;
        showListAnswer(request, answer, false);
        return;
    }
    // A page still being read shows the change once it comes; read afresh, off the thread.
    fillMessagesViewForCurrentFolder([] {});
}

// `afresh`: the answer was just read. The list shown already keeps its rows, and with them the
// user's selection and preview: they change in place.
void MainWindow::showListAnswer(const ListReader::Request& request, const ListReader::Answer& answer, bool afresh)
{
    const bool again = m_listShown && m_shownList == request;
    if (!again) {
        clearMessageViews();
    }
    m_listShown = true;
    m_shownList = request;
    m_shownListAnswer = answer;
    const int fill = m_fills;
    showPage(request, answer, again);
    if (fill != m_fills) {
        return;
    }
    if (afresh && !request.text.isEmpty()) {
        emit searchShown();
    }
}

QHash<int, int>* MainWindow::standartFolderPages(int folderId)
{
    switch (folderId) {
    case StandartFolderInbox:
        return &m_inboxPages;
    case StandartFolderOutbox:
        return &m_outboxPages;
    case StandartFolderDrafts:
        return &m_draftsPages;
    case StandartFolderSent:
        return &m_sentPages;
    case StandartFolderSpam:
        return &m_spamPages;
    case StandartFolderTrash:
        return &m_trashPages;
    case StandartFolderFavorite:
        return &m_favoritePages;
    case StandartFolderImportant:
        return &m_importantPages;
    default:
        return nullptr;
    }
}

void MainWindow::fillMessagesViewForCurrentFolder(const std::function<void()>& shown)
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (currentProfileAndFolderData(profileId, folderId, folderType, itemKind)) {
        fillMessagesView(profileId, folderId, folderType, itemKind, m_searchMode, shown);
    }
}

// Next and Prev move the search result's page while the box holds text, submitted or not.
void MainWindow::stepPage(int step)
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (!currentProfileAndFolderData(profileId, folderId, folderType, itemKind)) {
        return;
    }
    const bool searching = !m_ui->searchEdit->text().isEmpty();
    if (searching) {
        m_searchPages[profileId] += step;
    } else if (folderType == StandartFolderType) {
        if (QHash<int, int>* pages = standartFolderPages(folderId)) {
            (*pages)[profileId] += step;
        }
    } else {
        m_customFolderPages[profileId][folderId] += step;
    }
    fillMessagesView(profileId, folderId, folderType, itemKind, searching, [] {});
}

void MainWindow::onNextPageClicked()
{
    stepPage(1);
}

void MainWindow::onPrevPageClicked()
{
    stepPage(-1);
}

void MainWindow::onSearchBtnClicked()
{
    if (m_ui->searchEdit->text().isEmpty()) {
        onSearchClearBtnClicked();
        return;
    }
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (!currentProfileAndFolderData(profileId, folderId, folderType, itemKind)) {
        return;
    }
    m_searchPages[profileId] = 1;
    fillMessagesView(profileId, folderId, folderType, itemKind, true);
}

void MainWindow::onSearchClearBtnClicked()
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (!m_searchMode || !currentProfileAndFolderData(profileId, folderId, folderType, itemKind)) {
        return;
    }
    for (QHash<int, int>* pages :
        { &m_inboxPages, &m_outboxPages, &m_sentPages, &m_draftsPages, &m_trashPages, &m_spamPages }) {
        (*pages)[profileId] = 1;
    }
    QHash<int, int>& custom = m_customFolderPages[profileId];
    for (auto it = custom.begin(); it != custom.end(); ++it) {
        it.value() = 1;
    }
    fillMessagesView(profileId, folderId, folderType, itemKind, false, [] {});
}

void MainWindow::selectMailbox()
{
    showMailbox(nullptr);
}

void MainWindow::onFolderClicked()
{
    showMailbox([this] { onFolderSelectionChanged(); });
}

void MainWindow::showMailbox(const std::function<void()>& shown)
{
    {
        const QScopedValueRollback<bool> leaving(m_leavingFolder, true);
        showPreviewHint(QString());
        m_ui->webViewMessage->setProperty("emailId", 0);
        m_ui->textEditMessageHeader->clear();
        m_attachmentsModel->setRowCount(0);
        m_ui->attachmentsTreeView->hide();
        setupUi();
        clearMessageViews();
    }

    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    bool folder = currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    if (profileId == 0 && m_accountsTreeModel->rowCount() > 0) {
        const QModelIndex first = m_accountsTreeModel->index(0, 0, m_accountsTreeModel->index(0, 0));
        m_ui->accountsTreeView->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
        folder = currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    }
    m_ui->toolbarWidget->setVisible(folder);
    if (!folder) {
        return;
    }
    if (shown) {
        fillMessagesView(profileId, folderId, folderType, itemKind, false, [this, shown] {
            selectMessageInView();
            shown();
        });
    } else {
        fillMessagesView(profileId, folderId, folderType, itemKind, false);
        selectMessageInView();
    }
    updateUnreadEmailsCountAllFolders(profileItem(profileId));
}

void MainWindow::resyncMessagesStatus()
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    if (!currentProfileAndFolderData(profileId, folderId, folderType, itemKind) || !profileItem(profileId)) {
        return;
    }
    const int row = m_ui->messagesTableView->currentIndex().row();
    fillMessagesView(profileId, folderId, folderType, itemKind, m_searchMode);
    const int selectable = newSelectableRowNumber(row);
    if (selectable >= 0) {
        m_ui->messagesTableView->selectRow(selectable);
    }
    updateUnreadEmailsCountAllFolders(profileItem(profileId));
}

void MainWindow::slotViewMessages(int profileId)
{
    QStandardItem* account = profileItem(profileId);
    if (!account || !account->hasChildren()) {
        return;
    }
    m_ui->accountsTreeView->selectionModel()->setCurrentIndex(
        account->child(0)->index(), QItemSelectionModel::SelectCurrent);
}
