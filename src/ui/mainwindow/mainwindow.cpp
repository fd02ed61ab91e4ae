#include "ui/mainwindow/mainwindow.h"

#include "mime/inerttextdocument.h"
#include "share/keystore/keystoreobserver.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/controls/windowplacement.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/common/trayseam.h"
#include "ui/compose/sendmailform.h"
#include "ui/importexport/workerwizard.h"
#include "ui/mainwindow/failuretext.h"
#include "ui/settings/accountstartpage.h"
#include "ui_mainwindow.h"
#include "utils.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTextEdit>

static Log::Logger l("MainWindow");

namespace {
const int kStatusMessageTimeoutMs = 3000;
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_ui(new Ui_MainWindow)
    , m_usageStatistics(QCoreApplication::applicationName(), UsageStatistics::Client)
{
    // The form's pictures live in this static library: their resource is registered by hand.
    Q_INIT_RESOURCE(images);
    m_ui->setupUi(this);
    initStatusBar(tr(""));
    connect(this, &MainWindow::windowShown, this, &MainWindow::onWindowShown);
    m_ui->actionExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    initUiElements();
    initAccountStartPage();
    initMessageHeader();
    m_ui->printButton->setEnabled(false);
    m_ui->spamButton->setEnabled(false);
    m_ui->deleteButton->setEnabled(false);
    m_ui->deletePermanentlyButton->setEnabled(false);
    initUpdateButton();
    initSortListButton();
    initMessagesList();
    initToolBar();
    initViewModeComboBox();
    setToolTipsForHotkeys();
    initMessagesTableModel();
    initMessagesTableView();
    initAccountsTreeModel();
    initAccountsTreeView();
    initAttachmentsTreeModel();
    initAttachmentsTreeView();
    initMessagePreview();
    // The first Manager::instance() creates the engine; its migration thread starts here.
    connections();
    restoreStateOfUi();
    createTrayIcon();
    // Once the event loop has ended nothing is shown any more: the state written on the way out is
    // in its file before anything after the loop runs.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] { SettingsWriter::flush(); });
}

MainWindow::~MainWindow()
{
    // The import and export wizards are the window's children, which QWidget would delete only
    // after the engine: their workers are asked to stop and joined first, so that none runs on
    // once the engine and the database it closes are gone.
    qDeleteAll(findChildren<WorkerWizard*>(QString(), Qt::FindDirectChildrenOnly));
    // The changes of messages still waiting (folder-wide ones, letters of the compose windows) are
    // stored when the engine goes, first of all.
    delete m_listReader;
    delete m_messageReader;
    deleteAttachmentsFromTempDir();
    deleteImagesFromTempDir();
    m_trayIcon->setVisible(false);
    delete m_ui;
    m_ui = nullptr;
    delete Manager::instance();
}

bool MainWindow::checkPassword(const StartupPasswordCheck::Steps& steps)
{
    return StartupPasswordCheck::run(configFilePath(QStringLiteral("settings.ini")), steps);
}

void MainWindow::initStatusBar(const QString& text)
{
    m_statusLabel = new QLabel(text, this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Folder names and addresses are part of what it says.
    m_statusLabel->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_statusLabel, 0);
    m_busyIndicator = new QProgressBar(this);
    m_busyIndicator->setFixedSize(100, 15);
    m_busyIndicator->setTextVisible(false);
    m_busyIndicator->setRange(0, 0);
    statusBar()->addPermanentWidget(m_busyIndicator);
    m_busyIndicator->hide();
    // Permanent, so that passing messages do not hide a failure the user still has to act on.
    // Plain text: server replies are part of it.
    m_mailErrorText = new FailureText(this);
    m_mailErrorText->setObjectName(QStringLiteral("mailErrorText"));
    statusBar()->addPermanentWidget(m_mailErrorText, 1);
}

void MainWindow::setStatusBarMessageTemp(const QString& text)
{
    statusBar()->showMessage(text, kStatusMessageTimeoutMs);
}

void MainWindow::setStatusBarMessageNorm(const QString& text)
{
    m_statusLabel->setText(text);
}

void MainWindow::initAccountStartPage()
{
    m_accountStartPage = new AccountStartPage(this);
    // A window shorter than the page (a small screen, a large scale, a failure shown below it)
    // scrolls the page instead of cutting its sections.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("accountStartPageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(m_accountStartPage);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    m_ui->accountStartPageWrapper->setLayout(layout);
}

void MainWindow::initMessageHeader()
{
    // The header shows the sender's texts: its document loads nothing they could name.
    m_ui->textEditMessageHeader->setDocument(new InertTextDocument(m_ui->textEditMessageHeader));
    connect(m_ui->textEditMessageHeader->document()->documentLayout(),
        &QAbstractTextDocumentLayout::documentSizeChanged, this, &MainWindow::setMessageHeaderHeight);
}

void MainWindow::initUpdateButton()
{
    m_updateMenu = new QMenu(this);
    m_ui->updateToolButton->setMenu(m_updateMenu);
}

void MainWindow::initSortListButton()
{
    m_sortListMenu = new QMenu(this);
    m_ui->sortListButton->setMenu(m_sortListMenu);
}

void MainWindow::initAccountsTreeModel()
{
    m_accountsTreeModel = new QStandardItemModel(this);
    m_ui->accountsTreeView->setModel(m_accountsTreeModel);
    m_accountsTreeModel->setHorizontalHeaderLabels(QStringList() << tr("Accounts"));
}

void MainWindow::initAccountsTreeView()
{
    setFontSizeForWidget(m_ui->accountsTreeView, FontSize13);
    m_ui->accountsTreeView->setIconSize(QSize(20, 20));
    m_ui->accountsTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
}

void MainWindow::initAttachmentsTreeModel()
{
    m_attachmentsModel = new QStandardItemModel(this);
    m_ui->attachmentsTreeView->setModel(m_attachmentsModel);
    m_attachmentsModel->setHorizontalHeaderLabels(QStringList() << tr("Attachments"));
}

void MainWindow::initAttachmentsTreeView()
{
    m_ui->attachmentsTreeView->hide();
    m_ui->attachmentsTreeView->header()->setSectionsClickable(true);
    m_ui->attachmentsTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
}

void MainWindow::connections()
{
    connect(m_ui->tabWidgetToolBar, &QTabWidget::currentChanged, this, &MainWindow::slotCurrentTabChanged);
    connect(m_ui->toggleAccountsButton, &QToolButton::clicked, this, &MainWindow::onToggleAccountsTree);
    connect(m_ui->splitter_rightPanel, &QSplitter::splitterMoved, this, &MainWindow::onRightSplitterMoved);
    connect(m_accountStartPage, &AccountStartPage::viewMessagesRequested, this, &MainWindow::slotViewMessages);
    QItemSelectionModel* tree = m_ui->accountsTreeView->selectionModel();
    connect(tree, &QItemSelectionModel::currentChanged, this, &MainWindow::setRightPanel);
    connect(tree, &QItemSelectionModel::currentChanged, this, &MainWindow::onFolderClicked);
    QItemSelectionModel* table = m_ui->messagesTableView->selectionModel();
    connect(table, &QItemSelectionModel::selectionChanged, this, &MainWindow::slotMessageSelectionChanged);
    connect(table, &QItemSelectionModel::currentRowChanged, this, &MainWindow::updateEmailsCountDraftAndOutbox);
    connect(m_ui->messagesListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindow::slotMessageSelectionChanged);
    connect(m_ui->nextButton, &QPushButton::clicked, this, &MainWindow::onNextPageClicked);
    connect(m_ui->prevButton, &QPushButton::clicked, this, &MainWindow::onPrevPageClicked);
    connect(m_ui->searchButton, &QAbstractButton::clicked, this, &MainWindow::onSearchBtnClicked);
    connect(m_ui->searchEdit, &LineEdit::clearClicked, this, &MainWindow::onSearchClearBtnClicked);
    connect(m_ui->searchEdit, &QLineEdit::returnPressed, this, &MainWindow::onSearchBtnClicked);
    qzconnect(m_ui->actionExit, SIGNAL(triggered()), qApp, SLOT(quit()));
    connectColumns();
    connectOpen();
    connectMenu();

    Manager* manager = Manager::instance();
    qzconnect(manager, SIGNAL(updateProfile(int,Manager::HbState)), this,
        SLOT(slotUpdateProfile(int,Manager::HbState)));
    qzconnect(manager, SIGNAL(hbStateChanged(int,Manager::HbState)), this,
        SLOT(onHbStateChanged(int,Manager::HbState)));
    qzconnect(manager, SIGNAL(migrationStarted()), this, SLOT(processMigrationStarted()));
    qzconnect(manager, SIGNAL(migrationFinished()), this, SLOT(processMigrationFinished()));
    qzconnect(manager, SIGNAL(started()), this, SLOT(processManagerStarted()));
    connect(manager, &Manager::updateProgress, this, &MainWindow::processUpdateProgress);
    connect(manager, &Manager::removalsResumed, this, &MainWindow::processRemovalsResumed);
    connect(manager, &Manager::rekeyPostponed, this, &MainWindow::processRekeyPostponed);
    connect(manager, &Manager::dataLocked, this, &MainWindow::processDataLocked);
    connectProgress();
    connectPreview();
    connectAttachments();
    connectFolders();
    connectWindows();
    // ---- Accounts, keys and first start
    connectAccounts();
}

void MainWindow::show()
{
    QMainWindow::show();
    m_wasShown = true;
    emit windowShown();
}

void MainWindow::processManagerStarted()
{
    m_engineStarted = true;
    const bool updated = m_updating;
    if (m_updating) {
        m_updating = false;
        setEngineControlsEnabled(true);
        m_busyIndicator->hide();
        setStatusBarMessageNorm(QString());
    }
    fillAccountsTree();
    if (updated) {
        setRightPanel();
    }
    show();
    // The first start's dialogs open centred on the window: once it stands where it will stay.
    WindowPlacement::whenOnScreen(this, [this] { checkFirstStart(); });
    checkAndUpdateAccountsType();
}

void MainWindow::initProgressDialog()
{
    if (!m_progressDialog) {
        m_progressDialog = new QProgressDialog(this);
    }
    m_progressDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_progressDialog->setLabelText(tr("Removing account, please wait a few seconds..."));
    m_progressDialog->setRange(0, 0);
    m_progressDialog->setCancelButton(nullptr);
    m_progressDialog->setModal(true);
    m_progressDialog->setWindowFlags(m_progressDialog->windowFlags() & ~Qt::WindowCloseButtonHint);
}

void MainWindow::processMigrationStarted()
{
    KeystoreObserver::instance()->clearKeyManagers();
    initProgressDialog();
    m_progressDialog->setLabelText(tr("Please wait, program is upgraded now, this may take several minutes..."));
    m_progressDialog->show();
}

void MainWindow::processMigrationFinished()
{
    if (m_progressDialog) {
        m_progressDialog->close();
    }
}

void MainWindow::processUpdateProgress(int step, int steps)
{
    showStartWork(tr("Updating your mail data for this version (step %1 of %2)...").arg(step).arg(steps));
}

void MainWindow::processRemovalsResumed()
{
    showStartWork(tr("Finishing the removal of an account that was under way when the program last ended..."));
}

void MainWindow::showStartWork(const QString& text)
{
    if (m_engineStarted) {
        return;
    }
    // Shown while an older store is brought up to date, or removals an earlier run left are
    // finished, with nothing that needs the engine before it has started; the accounts, lists and
    // counts come then.
    if (!m_updating) {
        m_updating = true;
        setEngineControlsEnabled(false);
        // Neither the start page nor an empty list: the accounts are not known yet.
        m_ui->accountStartPageWrapper->hide();
        m_ui->splitter_rightPanel->hide();
        m_ui->toolbarWidget->hide();
        m_busyIndicator->show();
    }
    setStatusBarMessageNorm(text);
    if (!isVisible()) {
        show();
    }
}

void MainWindow::setEngineControlsEnabled(bool enabled)
{
    m_ui->centralWidget->setEnabled(enabled);
    m_ui->menuBar->setEnabled(enabled);
    m_ui->mainToolBar->setEnabled(enabled);
}

void MainWindow::processRekeyPostponed(const QString& cause)
{
    l.warn(this) << "The new application password was not applied:" << cause;
    DialogSeam::messageBox(nullptr, QMessageBox::Warning, QCoreApplication::applicationName(),
        tr("Your new application password could not be applied to your mail data yet (%1).\n\nNothing is lost: "
           "during this session your data stays protected by the previous password. The new password is applied "
           "at the next start: close any other program that uses the mail data, then start the program again and "
           "enter your new password as usual.")
            .arg(cause),
        QMessageBox::Ok);
}

void MainWindow::processDataLocked()
{
    DialogSeam::messageBox(nullptr, QMessageBox::Warning, QCoreApplication::applicationName(),
        StartupPasswordCheck::lockedDataText(), QMessageBox::Ok);
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    handleQuit();
    event->ignore();
}

bool MainWindow::confirmQuit()
{
    return DialogSeam::messageBox(this, QMessageBox::Question, tr("Quit"),
               tr("Are you sure you want to close BrevantMail Client?"), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void MainWindow::handleQuit()
{
    if (confirmQuit()) {
        quitAsked();
    }
}

void MainWindow::quitAsked()
{
    // The changes still queued are stored when the window goes, after the event loop.
    saveStateOfUi();
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        windows << widget;
    }
    // Every window settles its own work (a letter's draft question); one that stays open (its
    // letter could not be kept, an import the user goes on with) keeps the client running, as it
    // said it would. A compose window whose letter is being stored closes once it is kept.
    bool allClosed = true;
    // The compose windows whose letters are being stored, and what hears each of them.
    struct Storing
    {
        QList<QPointer<SendMailForm>> forms;
        QList<QMetaObject::Connection> heard;
        void forget()
        {
            for (const QMetaObject::Connection& connection : qAsConst(heard)) {
                disconnect(connection);
            }
            forms.clear();
        }
    };
    auto storing = std::make_shared<Storing>();
    for (QWidget* widget : qAsConst(windows)) {
        if (widget && widget != this && !widget->close()) {
            auto* form = qobject_cast<SendMailForm*>(widget);
            if (form && form->isStoring()) {
                storing->forms << form;
            } else {
                allClosed = false;
            }
        }
    }
    if (!allClosed) {
        l.info(this) << "Quit: a window stays open, so the client goes on";
        return;
    }
    if (storing->forms.isEmpty()) {
        QCoreApplication::quit();
        return;
    }
    for (const QPointer<SendMailForm>& form : qAsConst(storing->forms)) {
        storing->heard << connect(form.data(), &SendMailForm::storeEnded, this, [this, storing](bool stored) {
            if (!stored) {
                l.info(this) << "Quit: a letter could not be kept, so its window stays open and the client goes on";
                storing->forget();
                return;
            }
            for (const QPointer<SendMailForm>& other : qAsConst(storing->forms)) {
                if (other && other->isStoring()) {
                    return;
                }
            }
            storing->forget();
            QCoreApplication::quit();
        });
    }
}

void MainWindow::quitUnasked()
{
    // A further signal finds the end under way.
    if (m_endingUnasked) {
        return;
    }
    m_endingUnasked = true;
    // Nobody can answer: no window is closed (its question would wait, or be answered No by the
    // end), every letter is kept as it is. A question open meanwhile ends with the event loop.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<SendMailForm*>(widget)) {
            form->keepUnsavedForEnd();
        }
    }
    // The changes still queued are stored when the window goes, after the event loop.
    saveStateOfUi();
    QCoreApplication::quit();
}

void MainWindow::deleteAttachmentsFromTempDir()
{
    const QString path = getAttachmentTempDir();
    l.trace(this) << "Deleting Attachments temp dir:" << path;
    if (!FileUtils::removeDir(path)) {
        l.error(this) << "Failed to clear attachments temp dir:" << path;
    }
}

void MainWindow::deleteImagesFromTempDir()
{
    const QString path = getImagesTempDir();
    l.trace(this) << "Deleting Images temp dir:" << path;
    if (!FileUtils::removeDir(path)) {
        l.error(this) << "Failed to clear images temp dir:" << path;
    }
}
