#pragma once

#include "importexport/importfailures.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>

class DbManager;
class MimeMessage;
class MimeParser;
class QDir;
class QxtCsvModel;

// Reads an account export folder back into one account: the ticked contacts of its
// "contacts.csv" into the personal address book and the chosen mailbox folders of its
// "Messages" folder, creating custom folders as needed. A message whose server id the
// account already holds is skipped, so a second import adds nothing. Runs in a thread of
// its own with its own database connection and stops between items when asked to. The
// account's removal stops its messages (accountRemoved()) and waits until they have stopped.
class ImporterWorker : public QObject
{
    Q_OBJECT
public:
    explicit ImporterWorker(QObject* parent = nullptr);
    ~ImporterWorker() override;

    void setProfileId(int profileId) { m_profileId = profileId; }
    void setImportPath(const QString& path) { m_importPath = path; }
    // Not owned; read from this worker's thread while the wizard leaves it alone.
    void setContactsTableModel(QxtCsvModel* model) { m_contactsModel = model; }
    void setNeedToImportContacts(bool need) { m_needImportContacts = need; }
    // Folder names below "Messages", as they are on disk.
    void setBoxesList(const QStringList& boxes) { m_boxes = boxes; }

    // Any thread: ends the import at its next check, a message parse included.
    void requestStop();

public slots:
    void startProcessing();

signals:
    void error(QString errorString);
    void progressChanged(QString progressText);
    void customFolderCreated(int profileId, int customFolderId);
    void folderImported(int profileId, int folderId, bool isStandart);
    void importFinished(bool success);
    // The account imported into is being removed: the import stopped, and none of its messages
    // stays. Comes before the error that says so and importFinished(false).
    void accountRemoved();

private:
    bool connectToDb();
    bool importContacts();
    int contactsBookId(bool* ok);
    bool importMessages();
    int createCustomFolderInDb(const QString& name);
    bool importMessagesFromDir(const QDir& dir, bool isTrash, bool isSpam, int customFolderId);
    void parseMessageFileToDb(const QString& path, bool isTrash, bool isSpam, int customFolderId);
    // False when the message could not be stored.
    bool saveMessage(const MimeMessage& message, bool isTrash, bool isSpam, int customFolderId);

    int m_profileId = 0;
    QString m_importPath;
    QxtCsvModel* m_contactsModel = nullptr;
    bool m_needImportContacts = false;
    QStringList m_boxes;
    DbManager* m_db = nullptr;
    std::atomic_bool m_stop { false };
    std::atomic_bool m_accountRemoved { false };
    QMutex m_parserMutex;
    MimeParser* m_parser = nullptr;
    ImportFailures m_failures;
};
