/*
 * Pairs the statements for attachment rows with an in-memory copy of one row. The setters change
 * only the object; the stored row changes when the update statement is run with its values.
 */
#pragma once

#include "database/record.h"

#include <QString>

// A file of a stored message (row of `attachment`). The record carries the
// stored file's relative path; the row holds only its name.
class Attachment : public Record
{
public:
    // The same codes as the MIME layer's attachment kinds.
    enum AttachmentType : int { Inline = 0, Regular = 1 };

    static const QString m_selectByEmailQuery;
    static const QString m_selectByEmailAndAttachmentTypeQuery;
    // Picks, out of a given set of messages, those with at least one file of the type; it returns
    // message ids, not attachments.
    static const QString m_selectEmailsHavingTypeQuery;
    static const QString m_selectByIdQuery;
    // Bound to one profile, so removed messages of other profiles are not returned.
    static const QString m_selectDeletedEmailsQuery;
    static const QString m_selectNameByRelativePathQuery;
    static const QString m_updateQuery;
    static const QString m_insertQuery;
    static const QString m_deleteQuery;
    static const QString m_deleteByEmailQuery;

    Attachment();
    // For a file that has no row yet: the id is set to 0.
    Attachment(int emailId, const QString& relativeFilePath, const QString& name, Attachment::AttachmentType type,
        bool fetched);
    Attachment(int id, int emailId, const QString& relativeFilePath, const QString& name,
        Attachment::AttachmentType type, bool fetched);

    int emailId() const { return m_emailId; }
    void setEmailId(int emailId) { m_emailId = emailId; }
    QString relativeFilePath() const { return m_relativeFilePath; }
    void setRelativeFilePath(const QString& path) { m_relativeFilePath = path; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    AttachmentType type() const { return m_type; }
    void setType(AttachmentType type) { m_type = type; }
    bool isFetched() const { return m_fetched; }
    void setFetched(bool fetched) { m_fetched = fetched; }

private:
    // These plain members have no initial values here, so a new constructor must set them or pass
    // through to the full one, as the others do.
    int m_emailId;
    QString m_relativeFilePath;
    QString m_name;
    AttachmentType m_type;
    bool m_fetched;
};
