#pragma once

#include "ui/importexport/workerwizard.h"

#include <QStringList>

class AccountPage;
class ContactsPage;
class DataTypesPage;
class FinishedPage;
class FolderPage;
class ProgressPage;
class QxtCsvModel;

// Writes one account's messages and the address books' contacts into an empty folder:
// account, folder, data types and contacts are chosen page by page, then ExporterWorker
// runs in the wizard's thread and the last page reports the result. Modeless; the
// caller sets it to delete itself when closed.
class ExportDataWizard : public WorkerWizard
{
    Q_OBJECT
public:
    enum PageId { SelectAccount = 0, SelectFolder, SelectDataTypes, SelectContacts, Progress, Finished };
    explicit ExportDataWizard(QWidget* parent);
    ~ExportDataWizard() override;

private slots:
    void slotCurrentPageChanged(int id);
    void onAccountSelectionChanged(int profileId);
    void onDataTypeSelectionChanged(bool dataSelected);
    void onExportFolderChanged(const QString& folderPath);
    void slotWorkerError(const QString& error);
    void slotExportFinished(bool success);

private:
    void setNextEnabled(bool enabled);
    void startExportThread();

    AccountPage* m_accountPage;
    FolderPage* m_folderPage;
    DataTypesPage* m_dataTypesPage;
    ContactsPage* m_contactsPage;
    ProgressPage* m_progressPage;
    FinishedPage* m_finishedPage;

    int m_profileId = 0;
    QString m_exportPath;
    QxtCsvModel* m_contactsModel = nullptr;
    bool m_needExportContacts = false;
    QStringList m_boxes;
};
