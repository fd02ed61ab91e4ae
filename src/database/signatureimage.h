#pragma once

#include "database/record.h"

#include <QString>

// An image of a signature (signature_images): its stored file, carried as a
// relative path in the files tree, and its name.
class SignatureImage : public Record
{
public:
    static const QString m_selectBySignatureIdQuery;
    static const QString m_selectByIdQuery;
    static const QString m_updateQuery;
    static const QString m_insertQuery;
    static const QString m_deleteQuery;
    static const QString m_deleteBySignatureQuery;

    SignatureImage();
    SignatureImage(int signatureId, const QString& relativeFilePath, const QString& name);
    SignatureImage(int id, int signatureId, const QString& relativeFilePath, const QString& name);

    int signatureId() const { return m_signatureId; }
    void setSignatureId(int signatureId) { m_signatureId = signatureId; }
    QString relativeFilePath() const { return m_relativeFilePath; }
    void setRelativeFilePath(const QString& path) { m_relativeFilePath = path; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

private:
    int m_signatureId = 0;
    QString m_relativeFilePath;
    QString m_name;
};
