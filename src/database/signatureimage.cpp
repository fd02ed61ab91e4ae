/*
 * Keeps the SQL for the signature_images table and builds its records. An image points to its
 * signature through signature_id, so rows can be read or deleted one by one by id, or together for
 * a signature.
 */
#include "database/signatureimage.h"

const QString SignatureImage::m_selectBySignatureIdQuery
    = QStringLiteral("SELECT id, relative_file_path, name FROM signature_images WHERE signature_id = :signature_id");
// Both selects leave out the column they filter by: here column 0 is signature_id, in the query
// above it is id, so code reading by position can't be shared.
const QString SignatureImage::m_selectByIdQuery
    = QStringLiteral("SELECT signature_id, relative_file_path, name FROM signature_images WHERE id = :id");
const QString SignatureImage::m_updateQuery
    = QStringLiteral("UPDATE signature_images SET signature_id = :signature_id, relative_file_path = "
                     ":relative_file_path, name = :name WHERE id = :id");
const QString SignatureImage::m_insertQuery
    = QStringLiteral("INSERT INTO signature_images(signature_id, relative_file_path, name) VALUES (:signature_id, "
                     ":relative_file_path, :name)");
const QString SignatureImage::m_deleteQuery = QStringLiteral("DELETE FROM signature_images WHERE id = :id");
// This deletes rows only, not the files their paths name.
const QString SignatureImage::m_deleteBySignatureQuery
    = QStringLiteral("DELETE FROM signature_images WHERE signature_id = :signature_id");

SignatureImage::SignatureImage()
    : Record(0)
{ }

SignatureImage::SignatureImage(int signatureId, const QString& relativeFilePath, const QString& name)
    : Record(0)
    , m_signatureId(signatureId)
    , m_relativeFilePath(relativeFilePath)
    , m_name(name)
{ }

SignatureImage::SignatureImage(int id, int signatureId, const QString& relativeFilePath, const QString& name)
    : Record(id)
    , m_signatureId(signatureId)
    , m_relativeFilePath(relativeFilePath)
    , m_name(name)
{ }
