/*
 * Gathers the export choices while the user moves through the pages, then runs the export on a
 * worker. slotCurrentPageChanged drives it: on entering a page it copies the answers of earlier
 * pages into members and prepares the new page. The pages' own signals switch Next on and off in
 * between. Entering Progress hands the collected members to an ExporterWorker, whose error text
 * goes to the last page and whose finish signal moves the wizard there.
 */
#include "ui/importexport/exportdatawizard.h"

#include "importexport/exporterworker.h"
#include "importexport/importexportutils.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/importexport/accountpage.h"
#include "ui/importexport/contactspage.h"
#include "ui/importexport/datatypespage.h"
#include "ui/importexport/finishedpage.h"
#include "ui/importexport/folderpage.h"
#include "ui/importexport/progresspage.h"

#include <QAbstractButton>

namespace {
Log::Logger l("ExportDataWizard");
}

ExportDataWizard::ExportDataWizard(QWidget* parent)
    : WorkerWizard(QStringLiteral("Stop exporting"),
        tr("Exporting is not completed. Are you sure you want to stop and close this wizard?"),
        QStringLiteral("ExportThread"), parent)
    , m_accountPage(new AccountPage(tr("This wizard will help you export account data (messages, contacts, ...)"),
          tr("Select an account to export data"), {}, false))
    , m_folderPage(new FolderPage(FolderPage::Export))
    , m_dataTypesPage(new DataTypesPage(true))
    , m_contactsPage(new ContactsPage)
    , m_progressPage(new ProgressPage)
    , m_finishedPage(new FinishedPage(tr("Export finished"),
          tr("All data from your account are exported. Click Finish to close the wizard.")))
{
    l.debug(this) << "Creating ExportDataWizard";
    setObjectName(QStringLiteral("ExportDataWizard"));
    setWindowTitle(tr("Wizard"));
    setPage(SelectAccount, m_accountPage);
    setPage(SelectFolder, m_folderPage);
    setPage(SelectDataTypes, m_dataTypesPage);
    setPage(SelectContacts, m_contactsPage);
    setPage(Progress, m_progressPage);
    setPage(Finished, m_finishedPage);
    connect(this, &QWizard::currentIdChanged, this, &ExportDataWizard::slotCurrentPageChanged);
    connect(m_accountPage, &AccountPage::currentAccountChanged, this, &ExportDataWizard::onAccountSelectionChanged);
    connect(m_dataTypesPage, &DataTypesPage::selectionChanged, this, &ExportDataWizard::onDataTypeSelectionChanged);
    connect(m_folderPage, &FolderPage::folderChanged, this, &ExportDataWizard::onExportFolderChanged);
    l.debug(this) << "ExportDataWizard created";
}

// The worker is stopped while the wizard and its pages still exist, because the worker's signals
// are connected to both.
ExportDataWizard::~ExportDataWizard()
{
    l.debug(this) << "deleting ExportDataWizard";
    stopWorkerThread();
    l.debug(this) << "ExportDataWizard deleted";
}

// Sets the button directly, past the page's isComplete. QWizard works out its button states before
// it emits currentIdChanged, so a value set from slotCurrentPageChanged holds until the next page
// change or completeChanged.
void ExportDataWizard::setNextEnabled(bool enabled)
{
    button(QWizard::NextButton)->setEnabled(enabled);
}

void ExportDataWizard::slotCurrentPageChanged(int id)
{
    switch (id) {
    case SelectFolder:
        m_profileId = m_accountPage->currentProfileId();
        // Coming back to this page with a folder already chosen keeps Next on, since folderChanged
        // is not emitted again for it.
        setNextEnabled(!m_folderPage->path().isEmpty());
        break;
    case SelectDataTypes:
        m_exportPath = m_folderPage->path();
        // Next is only ever switched off here: a false result means the account gave an empty
        // tree, so there is nothing to tick.
        if (!m_dataTypesPage->setDataTypes(m_profileId)) {
            setNextEnabled(false);
        }
        break;
    case SelectContacts:
        m_needExportContacts = m_dataTypesPage->needContacts();
        m_boxes = m_dataTypesPage->boxesList();
        m_contactsPage->fillContactsTable();
        break;
    case Progress:
        // Both choices are read again because the data types page overrides nextId and may lead
        // here without the contacts page, in which case the SelectContacts branch never ran.
        m_needExportContacts = m_dataTypesPage->needContacts();
        m_boxes = m_dataTypesPage->boxesList();
        m_contactsModel = m_contactsPage->contactsTableModel();
        // The worker gets its settings once, so going back to change them during the run would
        // have no effect on it.
        button(QWizard::BackButton)->setEnabled(false);
        setNextEnabled(false);
        startExportThread();
        break;
    case Finished:
        button(QWizard::BackButton)->setEnabled(false);
        button(QWizard::CancelButton)->setEnabled(false);
        break;
    default:
        break;
    }
}

// Next starts enabled and is taken away for an id of 0 or less, or when there is nothing to
// export. The contact check takes no account, so an account without messages still passes as long
// as there is some contact to export.
void ExportDataWizard::onAccountSelectionChanged(int profileId)
{
    setNextEnabled(true);
    if (profileId <= 0) {
        setNextEnabled(false);
        return;
    }
    if (ImportExportUtils::isThereContactToExport() || ImportExportUtils::isThereMessageToExport(profileId)) {
        return;
    }
    setNextEnabled(false);
    DialogSeam::messageBox(this, QMessageBox::Warning, tr("No data to export"),
        tr("There is no any data to export from this account."), QMessageBox::Ok);
}

void ExportDataWizard::onDataTypeSelectionChanged(bool dataSelected)
{
    setNextEnabled(dataSelected);
}

void ExportDataWizard::onExportFolderChanged(const QString& folderPath)
{
    setNextEnabled(!folderPath.isEmpty());
    raise();
    activateWindow();
}

// A second entry while the worker thread is started does nothing. The worker is created without a
// parent because Qt refuses to move an object with a parent to another thread. Settings and
// connections come before startWorkerThread, so that the run sees complete settings and no early
// signal is lost.
void ExportDataWizard::startExportThread()
{
    if (isWorkerThreadStarted()) {
        return;
    }
    auto* worker = new ExporterWorker(nullptr);
    worker->setProfileId(m_profileId);
    worker->setExportPath(m_exportPath);
    worker->setContactsTableModel(m_contactsModel);
    worker->setNeedToExportContacts(m_needExportContacts);
    worker->setBoxesList(m_boxes);
    connect(worker, &ExporterWorker::error, this, &ExportDataWizard::slotWorkerError);
    connect(worker, &ExporterWorker::progressChanged, m_progressPage, &ProgressPage::setProgress);
    connect(worker, &ExporterWorker::exportFinished, this, &ExportDataWizard::slotExportFinished);
    startWorkerThread(worker);
}

// Only stores the text for the last page; the page change waits for slotExportFinished.
void ExportDataWizard::slotWorkerError(const QString& error)
{
    l.error(this) << "Exporter worker error:" << error;
    m_finishedPage->setError(error);
}

void ExportDataWizard::slotExportFinished(bool success)
{
    l.debug(this) << "Export finished with:" << success;
    m_finishedPage->setResultText(success
            ? tr("All data from your account are exported. Click Finish to close the wizard.")
            : tr("Exporting finished with error."));
    // QWizard::next does not look at the Next button, so it advances although the button was
    // disabled on entering Progress. The result text is set first so that the page opens with it.
    next();
}
