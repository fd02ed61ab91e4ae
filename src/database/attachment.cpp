/*
 * Holds the SQL for the attachment table and the constructors of its in-memory row. The select
 * statements return different columns, each leaving out what the caller already supplied, so code
 * that reads results by position must follow the statement it ran. Two of the constructors pass
 * through to the full one, which sets every field.
 */
#include "database/attachment.h"

const QString Attachment::m_selectByEmailQuery = QStringLiteral(
    "SELECT id, relative_file_path, name, type, is_fetched FROM attachment WHERE email_id = :email_id");
// The type is missing from the result because it is the search value.
const QString Attachment::m_selectByEmailAndAttachmentTypeQuery = QStringLiteral(
    "SELECT id, relative_file_path, name, is_fetched FROM attachment WHERE email_id = :email_id AND type = :type");
// DISTINCT lists a message once, however many files of the type it has. %1 takes the ids as text
// before the statement is prepared; the type is still bound.
const QString Attachment::m_selectEmailsHavingTypeQuery
    = QStringLiteral("SELECT DISTINCT email_id FROM attachment WHERE type = :type AND email_id IN (%1)");
const QString Attachment::m_selectByIdQuery
    = QStringLiteral("SELECT email_id, relative_file_path, name, type, is_fetched FROM attachment WHERE id = :id");
// The messages removed for good first (their own index; CROSS JOIN keeps the order), then their files.
const QString Attachment::m_selectDeletedEmailsQuery = QStringLiteral(
    "SELECT attachment.id, attachment.email_id, attachment.relative_file_path, attachment.name, attachment.type, "
    "attachment.is_fetched FROM email CROSS JOIN attachment ON attachment.email_id = email.id "
    "WHERE email.profile_id = :profile_id AND email.is_completely_removed = 1");
// Looks the name up by path alone, without regard to the message the file belongs to.
const QString Attachment::m_selectNameByRelativePathQuery
    = QStringLiteral("SELECT name FROM attachment WHERE relative_file_path = :relative_file_path");
// Writes all the fields at once, so a change to one of them needs the others bound with their
// current values.
const QString Attachment::m_updateQuery
    = QStringLiteral("UPDATE attachment SET email_id = :email_id, relative_file_path = :relative_file_path, "
                     "name = :name, type = :type, is_fetched = :is_fetched WHERE id = :id");
const QString Attachment::m_insertQuery
    = QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, name, type, is_fetched) "
                     "VALUES (:email_id, :relative_file_path, :name, :type, :is_fetched)");
const QString Attachment::m_deleteQuery = QStringLiteral("DELETE FROM attachment WHERE id = :id");
// Removes every file row of one message; this touches the rows only, not the files on disk.
const QString Attachment::m_deleteByEmailQuery = QStringLiteral("DELETE FROM attachment WHERE email_id = :email_id");

// An empty record counts as inline and not fetched until the setters say otherwise.
Attachment::Attachment()
    : Attachment(0, 0, QString(), QString(), Inline, false)
{ }

Attachment::Attachment(
    int emailId, const QString& relativeFilePath, const QString& name, Attachment::AttachmentType type, bool fetched)
    : Attachment(0, emailId, relativeFilePath, name, type, fetched)
{ }

Attachment::Attachment(int id, int emailId, const QString& relativeFilePath, const QString& name,
    Attachment::AttachmentType type, bool fetched)
    : Record(id)
    , m_emailId(emailId)
    , m_relativeFilePath(relativeFilePath)
    , m_name(name)
    , m_type(type)
    , m_fetched(fetched)
{ }
