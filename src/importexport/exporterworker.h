#pragma once

#include "database/uuid.h"
#include "mime/mimemessage.h"

#include <QObject>
#include <QStringList>

#include <atomic>

class DbManager;
class Email;
class QxtCsvModel;

// Writes one account's ticked contacts and chosen mailboxes into an empty folder as the
// account export folder: "Contacts/contacts.csv" and "Messages/<mailbox>/<record id>".
// Runs in a thread of its own with its own database connection; stops between messages
// when asked to; every write is checked and a failure ends the export with an error.
class ExporterWorker : public QObject
{
    Q_OBJECT
public:
    explicit ExporterWorker(QObject* parent = nullptr);
    ~ExporterWorker() override;

    void setProfileId(int profileId) { m_profileId = profileId; }
    void setExportPath(const QString& path) { m_exportPath = path; }
    // Not owned; read from this worker's thread while the wizard leaves it alone.
    void setContactsTableModel(QxtCsvModel* model) { m_contactsModel = model; }
    void setNeedToExportContacts(bool need) { m_needExportContacts = need; }
    void setBoxesList(const QStringList& boxes) { m_boxes = boxes; }

    // Any thread: the export ends before its next message.
    void requestStop();

    // The mailbox a stored message belongs to; empty for none. Custom folder names come from `db`.
    static QString folderNameByEmailType(DbManager* db, const Email& email);

public slots:
    void startProcessing();

signals:
    void error(QString errorString);
    void progressChanged(QString progressText);
    void exportFinished(bool success);

private:
    bool connectToDb();
    bool exportContacts();
    bool exportMessages();
    int emailsCountToExport(int profileId);
    MimeMessage mimeMessageFromEmail(int emailId, bool* ok);
    Uuid addUuidToDbFor(int profileId, int emailId, bool* ok);
    bool fail(const QString& text);

    int m_profileId = 0;
    QString m_exportPath;
    QxtCsvModel* m_contactsModel = nullptr;
    bool m_needExportContacts = false;
    QStringList m_boxes;
    DbManager* m_db = nullptr;
    std::atomic_bool m_stop { false };
};
