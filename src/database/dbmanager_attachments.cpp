/*
 * Keeps the attachment rows of messages and translates between the file name held in a row and the
 * relative path used by the rest of the program. Paths going in pass through storedName(), which
 * refuses malformed ones before any SQL runs; names coming out in Attachment objects pass through
 * generateRelative(). Most reads share attachmentsFromQuery(), and storedFileNames() walks the raw
 * names in pages, also for signature images. Listing by message and paging use a ReadLock, the
 * remaining reads m_mutex.
 */
#include "database/dbmanager.h"
#include "database/queryhelper.h"
#include "database/storedfilepath.h"

#include "share/tools/log/logger.h"
#include "share/tools/stringtool.h"
#include "utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

static Log::Logger l("DbManager");

using namespace QueryHelper;

QList<Attachment> DbManager::attachmentsList(int emailId, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    setOk(ok,
        exec(query, Attachment::m_selectByEmailQuery, { { QStringLiteral(":email_id"), emailId } },
            QStringLiteral("QList<Attachment> DbManager::attachmentsList(int, bool *)")));
    // The -1 makes the shared reader take each row's own type, as this select is not limited to
    // one.
    return attachmentsFromQuery(query, emailId, -1);
}

QList<Attachment> DbManager::attachmentsList(int emailId, Attachment::AttachmentType type, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    setOk(ok,
        exec(query, Attachment::m_selectByEmailAndAttachmentTypeQuery,
            { { QStringLiteral(":email_id"), emailId }, { QStringLiteral(":type"), static_cast<int>(type) } },
            QStringLiteral("QList<Attachment> DbManager::attachmentsList(int, Attachment::AttachmentType, bool *)")));
    return attachmentsFromQuery(query, emailId, type);
}

// Answers for many messages with one query. A message with several matching attachments appears
// once in the set, and one without any is absent.
QSet<int> DbManager::emailsWithAttachments(const QList<int>& emailIds, Attachment::AttachmentType type, bool* ok)
{
    QSet<int> having;
    // An empty request returns before any query, so ok has to be true already.
    setOk(ok, true);
    if (emailIds.isEmpty()) {
        return having;
    }
    ReadLock locker(this);
    QSqlQuery query(m_db);
    // The ids go into the text by arg() and the type is bound afterwards, so the query needs both
    // a %1 and a :type.
    setOk(ok,
        exec(query, Attachment::m_selectEmailsHavingTypeQuery.arg(StringTool::join(emailIds)),
            { { QStringLiteral(":type"), static_cast<int>(type) } },
            QStringLiteral("QSet<int> DbManager::emailsWithAttachments(const QList<int> &, Attachment::AttachmentType, "
                           "bool *)")));
    while (query.next()) {
        having.insert(query.value(0).toInt());
    }
    return having;
}

QList<Attachment> DbManager::deletedEmailsAttachmentsList(int profileId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    setOk(ok,
        exec(query, Attachment::m_selectDeletedEmailsQuery, { { QStringLiteral(":profile_id"), profileId } },
            QStringLiteral("QList<Attachment> DbManager::deletedEmailsAttachmentsList(int, bool *)")));
    // The rows can belong to different messages of the profile, so 0 is passed to have each
    // message id read from its row.
    return attachmentsFromQuery(query, 0, -1);
}

// emailId 0 takes the message id from the row, type -1 the kind.
QList<Attachment> DbManager::attachmentsFromQuery(QSqlQuery& query, int emailId, int type)
{
    QList<Attachment> list;
    const QSqlRecord record = query.record();
    const int idIndex = record.indexOf(QStringLiteral("id"));
    // indexOf() gives -1 for a column the select lacks. That does no harm here or for type as long
    // as the caller passes the value itself, since the column is then not read.
    const int emailIndex = record.indexOf(QStringLiteral("email_id"));
    const int pathIndex = record.indexOf(QStringLiteral("relative_file_path"));
    const int nameIndex = record.indexOf(QStringLiteral("name"));
    const int typeIndex = record.indexOf(QStringLiteral("type"));
    const int fetchedIndex = record.indexOf(QStringLiteral("is_fetched"));
    while (query.next()) {
        const QVariant id = query.value(idIndex);
        if (id.isNull()) {
            continue;
        }
        // Type 0 counts as a given type; only a negative value means "read it from the row".
        const int rowType = type >= 0 ? type : query.value(typeIndex).toInt();
        // The row holds a bare name, and generateRelative() makes the relative path from it;
        // storedName() goes the other way before a write. The two must stay a matching pair, or an
        // attachment that is read and saved again would change its path.
        list << Attachment(id.toInt(), emailId > 0 ? emailId : query.value(emailIndex).toInt(),
            generateRelative(query.value(pathIndex).toString()), query.value(nameIndex).toString(),
            static_cast<Attachment::AttachmentType>(rowType), query.value(fetchedIndex).toBool());
    }
    return list;
}

// Pages through a table by id. With ids 3, 7 and 9 and a limit of 2, a call with afterId 0 yields
// two names and lastId 7; passing 7 yields one name and lastId 9; passing 9 yields none.
// Continuing from the last id, not from an offset, means that rows deleted between calls do not
// shift the next page.
QStringList DbManager::storedFileNames(FileRows rows, int afterId, int limit, int* lastId, bool* ok)
{
    // A table name cannot be bound as a value, so it is put into the text; it can only be one of
    // these two literals.
    const QString table
        = rows == FileRows::Attachments ? QStringLiteral("attachment") : QStringLiteral("signature_images");
    ReadLock locker(this);
    QSqlQuery query(m_db);
    const bool success = exec(query,
        QStringLiteral("SELECT id, relative_file_path FROM %1 WHERE id > :id ORDER BY id LIMIT :limit").arg(table),
        { { QStringLiteral(":id"), afterId }, { QStringLiteral(":limit"), limit } },
        QStringLiteral("QStringList DbManager::storedFileNames(FileRows, int, int, int *, bool *)"));
    // After a failure the list is empty and lastId equals afterId, just as at the end of the
    // table, so a caller that pages must check ok before it takes an empty page for the end.
    setOk(ok, success);
    *lastId = afterId;
    QStringList names;
    while (success && query.next()) {
        *lastId = query.value(0).toInt();
        names << query.value(1).toString();
    }
    return names;
}

Attachment DbManager::attachment(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    setOk(ok,
        exec(query, Attachment::m_selectByIdQuery, { { QStringLiteral(":id"), id } },
            QStringLiteral("Attachment DbManager::attachment(int, bool *)")));
    // No row, a failed query and a row without a message give the same default Attachment; ok
    // alone marks the failure.
    if (!query.first() || query.value(QStringLiteral("email_id")).isNull()) {
        return Attachment();
    }
    return Attachment(id, query.value(QStringLiteral("email_id")).toInt(),
        generateRelative(query.value(QStringLiteral("relative_file_path")).toString()),
        query.value(QStringLiteral("name")).toString(),
        static_cast<Attachment::AttachmentType>(query.value(QStringLiteral("type")).toInt()),
        query.value(QStringLiteral("is_fetched")).toBool());
}

QString DbManager::attachmentFileNameByRelativePath(const QString& fileName, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    // The name is bound as given, without going through storedName(), so it must already have the
    // form held in the column.
    setOk(ok,
        exec(query, Attachment::m_selectNameByRelativePathQuery,
            { { QStringLiteral(":relative_file_path"), fileName } },
            QStringLiteral("QString DbManager::attachmentFileNameByRelativePath(const QString &, bool *)")));
    return query.first() ? query.value(QStringLiteral("name")).toString() : QString();
}

bool DbManager::editAttachment(const Attachment& attachment)
{
    const QString signature = QStringLiteral("bool DbManager::editAttachment(const Attachment &)");
    const QString name = storedName(attachment.relativeFilePath(), signature);
    // A refused path ends the edit before any statement is run, and the row keeps its old values.
    if (name.isEmpty()) {
        return false;
    }
    return runStatement(Attachment::m_updateQuery,
        { { QStringLiteral(":id"), attachment.id() }, { QStringLiteral(":email_id"), attachment.emailId() },
            { QStringLiteral(":relative_file_path"), name }, { QStringLiteral(":name"), attachment.name() },
            { QStringLiteral(":type"), static_cast<int>(attachment.type()) },
            { QStringLiteral(":is_fetched"), attachment.isFetched() } },
        signature);
}

bool DbManager::removeAttachmentById(int id)
{
    // Only the row's DELETE is issued here; this method does nothing to the stored file.
    return runStatement(Attachment::m_deleteQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("bool DbManager::removeAttachmentById(int)"));
}

bool DbManager::removeAttachmentByEmailId(int emailId)
{
    return runStatement(Attachment::m_deleteByEmailQuery, { { QStringLiteral(":email_id"), emailId } },
        QStringLiteral("bool DbManager::removeAttachmentByEmailId(int)"));
}

bool DbManager::addAttachment(Attachment* attachment)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    const QString signature = QStringLiteral("bool DbManager::addAttachment(Attachment *)");
    // Cleared once the lock is held, so a refused path or a failed insert leaves the attachment
    // with id 0. If the lock is not gained, the old id stays.
    attachment->setId(0);
    const QString name = storedName(attachment->relativeFilePath(), signature);
    if (name.isEmpty()) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool success = exec(query, Attachment::m_insertQuery,
        { { QStringLiteral(":email_id"), attachment->emailId() }, { QStringLiteral(":relative_file_path"), name },
            { QStringLiteral(":name"), attachment->name() },
            { QStringLiteral(":type"), static_cast<int>(attachment->type()) },
            { QStringLiteral(":is_fetched"), attachment->isFetched() } },
        signature);
    attachment->setId(success ? query.lastInsertId().toInt() : 0);
    return lock.done(success);
}

// Checks a path of the form C0/C1/NAME and returns the name to store. An empty result means
// refusal, and both callers must test for it before they bind the name.
QString DbManager::storedName(const QString& relativePath, const QString& signature)
{
    // A row must never name a file outside the stored-file tree.
    const QString name = parseRelative(relativePath);
    if (name.isEmpty()) {
        // The log line names the calling method by its signature and leaves the path itself out.
        l.error(nullptr) << signature << ";"
                         << "refused a stored-file path that is not of the form C0/C1/NAME";
    }
    return name;
}
