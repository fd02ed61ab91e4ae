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

// Reads an account export folder back into one account: account, folder, data types and
// contacts are chosen page by page, then ImporterWorker runs in the wizard's thread; the
// folders it creates and imports are reported to the parent window when it offers the
// slots for them. Modeless; the caller sets it to delete itself when closed.
class ImportDataWizard : public WorkerWizard
{
    Q_OBJECT
public:
    enum PageId { SelectAccount = 0, SelectFolder, SelectDataTypes, SelectContacts, Progress, Finished };
    explicit ImportDataWizard(QWidget* parent);
    ~ImportDataWizard() override;

private slots:
    void slotCurrentPageChanged(int id);
    void onDataTypeSelectionChanged(bool dataSelected);
    void onImportFolderChanged(const QString& folderPath);
    void slotWorkerError(const QString& error);
    void slotImportFinished(bool success);

private:
    void setNextEnabled(bool enabled);
    void startImportThread();

    AccountPage* m_accountPage;
    FolderPage* m_folderPage;
    DataTypesPage* m_dataTypesPage;
    ContactsPage* m_contactsPage;
    ProgressPage* m_progressPage;
    FinishedPage* m_finishedPage;

    int m_profileId = 0;
    QString m_importPath;
    QxtCsvModel* m_contactsModel = nullptr;
    bool m_needImportContacts = false;
    bool m_accountRemoved = false;
    QStringList m_boxes;
};
