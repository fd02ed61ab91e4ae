/*
 * Walks the user through restoring an exported folder and runs the import on a worker. Each page
 * entry in slotCurrentPageChanged pulls the answers of the pages before it into members, and
 * entering Progress passes them to an ImporterWorker. The worker reports progress to its page,
 * folder events to the parent window where that has matching slots, and the outcome to this
 * wizard, which then opens the last page.
 */
#include "ui/importexport/importdatawizard.h"

#include "importexport/importerworker.h"
#include "share/tools/log/logger.h"
#include "ui/importexport/accountpage.h"
#include "ui/importexport/contactspage.h"
#include "ui/importexport/datatypespage.h"
#include "ui/importexport/finishedpage.h"
#include "ui/importexport/folderpage.h"
#include "ui/importexport/progresspage.h"

#include <QAbstractButton>

namespace {
Log::Logger l("ImportDataWizard");

// Connects a worker signal to the parent window's slot of that signature, when it has one.
void connectToWindow(QObject* worker, const char* signal, QObject* window, const char* slot)
{
    // The SLOT macro puts a one-character code before the signature, which slot + 1 skips.
    // Normalizing removes blanks, so \"onFolderImported(int, int, bool)\" is looked up as
    // \"onFolderImported(int,int,bool)\". Testing first avoids the runtime warning Qt prints for a
    // missing slot, and a wizard without a parent is simply not connected.
    if (window && window->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot + 1)) >= 0) {
        QObject::connect(worker, signal, window, slot);
    }
}
} // namespace

ImportDataWizard::ImportDataWizard(QWidget* parent)
    : WorkerWizard(QStringLiteral("Stop importing"),
        tr("Importing is not completed. Are you sure you want to stop and close this wizard?"),
        QStringLiteral("ImportThread"), parent)
    , m_accountPage(new AccountPage(tr("This wizard will help you import account data (messages, contacts, ...)"),
          tr("Select an account to import data"), {}, false))
    , m_folderPage(new FolderPage(FolderPage::Import))
    , m_dataTypesPage(new DataTypesPage(false))
    , m_contactsPage(new ContactsPage)
    , m_progressPage(new ProgressPage)
    , m_finishedPage(new FinishedPage(QString(), QString()))
{
    setObjectName(QStringLiteral("ImportDataWizard"));
    setWindowTitle(tr("Wizard"));
    setPage(SelectAccount, m_accountPage);
    setPage(SelectFolder, m_folderPage);
    setPage(SelectDataTypes, m_dataTypesPage);
    setPage(SelectContacts, m_contactsPage);
    setPage(Progress, m_progressPage);
    setPage(Finished, m_finishedPage);
    connect(this, &QWizard::currentIdChanged, this, &ImportDataWizard::slotCurrentPageChanged);
    connect(m_dataTypesPage, &DataTypesPage::selectionChanged, this, &ImportDataWizard::onDataTypeSelectionChanged);
    connect(m_folderPage, &FolderPage::folderChanged, this, &ImportDataWizard::onImportFolderChanged);
}

// Stops the worker before the members its signals lead to are destroyed.
ImportDataWizard::~ImportDataWizard()
{
    stopWorkerThread();
}

void ImportDataWizard::setNextEnabled(bool enabled)
{
    button(QWizard::NextButton)->setEnabled(enabled);
}

void ImportDataWizard::slotCurrentPageChanged(int id)
{
    l.debug(this) << "Current page id:" << id;
    switch (id) {
    case SelectFolder:
        // The account is read when its page is left forwards, and read again if the user goes back
        // and picks another.
        m_profileId = m_accountPage->currentProfileId();
        setNextEnabled(!m_folderPage->path().isEmpty());
        break;
    case SelectDataTypes:
        m_importPath = m_folderPage->path();
        // The tree is read from the folder at each entry, so it follows a folder changed after
        // going back.
        m_dataTypesPage->readDataTypes(m_importPath);
        break;
    case SelectContacts:
        m_needImportContacts = m_dataTypesPage->needContacts();
        m_boxes = m_dataTypesPage->boxesList();
        // The contacts page needs the folder path, which the SelectDataTypes step stored before.
        m_contactsPage->setImportDir(m_importPath);
        break;
    case Progress:
        // Repeats the reading of the contacts step, since the data types page chooses its
        // successor and may skip that step.
        m_needImportContacts = m_dataTypesPage->needContacts();
        m_boxes = m_dataTypesPage->boxesList();
        m_contactsModel = m_contactsPage->contactsTableModel();
        button(QWizard::BackButton)->setEnabled(false);
        setNextEnabled(false);
        startImportThread();
        break;
    case Finished:
        button(QWizard::BackButton)->setEnabled(false);
        button(QWizard::CancelButton)->setEnabled(false);
        break;
    default:
        break;
    }
}

void ImportDataWizard::onDataTypeSelectionChanged(bool dataSelected)
{
    setNextEnabled(dataSelected);
}

// Runs after the chooser or a warning box has closed and brings the wizard back to the front. An
// empty path means that the folder was refused.
void ImportDataWizard::onImportFolderChanged(const QString& folderPath)
{
    setNextEnabled(!folderPath.isEmpty());
    raise();
    activateWindow();
}

// Does nothing if the thread is already started. The worker has no parent so that it can change
// threads, and everything is set and connected before startWorkerThread lets it run.
void ImportDataWizard::startImportThread()
{
    if (isWorkerThreadStarted()) {
        return;
    }
    auto* worker = new ImporterWorker(nullptr);
    worker->setProfileId(m_profileId);
    worker->setImportPath(m_importPath);
    worker->setContactsTableModel(m_contactsModel);
    worker->setNeedToImportContacts(m_needImportContacts);
    worker->setBoxesList(m_boxes);
    connect(worker, &ImporterWorker::error, this, &ImportDataWizard::slotWorkerError);
    connect(worker, &ImporterWorker::progressChanged, m_progressPage, &ProgressPage::setProgress);
    // String-based connections are used because the parent is known here only as a QWidget, so its
    // slots have to be found by name at run time.
    connectToWindow(worker, SIGNAL(customFolderCreated(int, int)), parentWidget(),
        SLOT(onCustomFolderCreatedImport(int, int)));
    connectToWindow(worker, SIGNAL(folderImported(int, int, bool)), parentWidget(),
        SLOT(onFolderImported(int, int, bool)));
    connect(worker, &ImporterWorker::importFinished, this, &ImportDataWizard::slotImportFinished);
    // The wizard is the context object, so the flag is set in the wizard's thread. Queued signals
    // from one thread to one receiver keep their order, so a removal emitted before importFinished
    // is known when slotImportFinished reads the flag.
    connect(worker, &ImporterWorker::accountRemoved, this, [this] { m_accountRemoved = true; });
    startWorkerThread(worker);
}

void ImportDataWizard::slotWorkerError(const QString& error)
{
    l.error(this) << error;
    m_finishedPage->setError(error);
}

// A removed account takes precedence over the success value, so its message appears whichever
// value arrives. The last page was created with empty texts and gets its subtitle here, before
// next() shows it.
void ImportDataWizard::slotImportFinished(bool success)
{
    l.debug(this) << "Import finished with:" << success;
    m_finishedPage->setResultText(m_accountRemoved
            ? tr("The import stopped because the account it was importing into was removed. None of its messages "
                 "was kept. Click Finish to close the wizard.")
            : success ? tr("All data from your account are imported. Click Finish to close the wizard.")
                      : tr("Importing finished with error."));
    next();
}
