/*
 * Stores signatures and the images that belong to them, each image row pointing to its signature
 * by signature_id. The methods pass a statement and its named values to TableQuery::exec, reads
 * under m_mutex and writes under a WriteLock that lock.done() ends. Image paths are converted on
 * the way: storedName() gives the text to store, and generateRelative() turns the stored text back
 * into the path a SignatureImage holds. An image whose path gives no stored name is refused before
 * a statement runs.
 */
#include "database/dbmanager.h"

#include "database/storedfilepath.h"
#include "database/tablequery.h"
#include "utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

QList<Signature> DbManager::signaturesList(bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(
        query, Signature::m_selectAllQuery, {}, QStringLiteral("QList<Signature> DbManager::signaturesList(bool *)"));
    setOk(ok, success);
    const QSqlRecord record = query.record();
    // Column positions are looked up once, before the loop, so that rows are read by number and
    // not by a name search for each value. After a failed select the loop does not run and the
    // positions go unused.
    const int idIndex = record.indexOf(QStringLiteral("id"));
    const int nameIndex = record.indexOf(QStringLiteral("name"));
    const int htmlIndex = record.indexOf(QStringLiteral("html"));
    QList<Signature> list;
    while (query.next()) {
        if (!query.value(idIndex).isNull()) {
            list << Signature(
                query.value(idIndex).toInt(), query.value(nameIndex).toString(), query.value(htmlIndex).toString());
        }
    }
    return list;
}

const Signature DbManager::signature(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Signature::m_selectByIdQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("const Signature DbManager::signature(int, bool *)"));
    setOk(ok, success);
    // An unknown id falls through to the default Signature while ok stays true, since ok tells
    // just whether the statement ran. Callers must look at the returned object to know if a row
    // was found.
    if (query.next() && !query.value(QStringLiteral("id")).isNull()) {
        return Signature(query.value(QStringLiteral("id")).toInt(), query.value(QStringLiteral("name")).toString(),
            query.value(QStringLiteral("html")).toString());
    }
    return Signature();
}

bool DbManager::addSignature(Signature* signature)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Signature::m_insertQuery,
        { { QStringLiteral(":name"), signature->name() }, { QStringLiteral(":html"), signature->html() } },
        QStringLiteral("bool DbManager::addSignature(Signature *)"));
    // insertedId() is given the result of the insert as well as the query, so the id set here
    // depends on whether the insert succeeded. The caller's object is changed before done() ends
    // the write.
    signature->setId(TableQuery::insertedId(query, success));
    return lock.done(success);
}

bool DbManager::editSignature(const Signature& signature)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(query, Signature::m_updateQuery,
        { { QStringLiteral(":id"), signature.id() }, { QStringLiteral(":name"), signature.name() },
            { QStringLiteral(":html"), signature.html() } },
        QString()));
}

bool DbManager::removeSignature(int id)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    // The statement is keyed by the signature's id alone; image rows have their own call,
    // removeSignatureImageBySignatureId().
    return lock.done(TableQuery::exec(query, Signature::m_deleteQuery, { { QStringLiteral(":id"), id } }, QString()));
}

QList<SignatureImage> DbManager::signatureImagesList(int signatureId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, SignatureImage::m_selectBySignatureIdQuery,
        { { QStringLiteral(":signature_id"), signatureId } },
        QStringLiteral("QList<SignatureImage> DbManager::signatureImagesList(int, bool *)"));
    setOk(ok, success);
    const QSqlRecord record = query.record();
    const int idIndex = record.indexOf(QStringLiteral("id"));
    const int pathIndex = record.indexOf(QStringLiteral("relative_file_path"));
    const int nameIndex = record.indexOf(QStringLiteral("name"));
    QList<SignatureImage> list;
    while (query.next()) {
        if (!query.value(idIndex).isNull()) {
            // The signature id comes from the argument, as the select was bound to it; the other
            // values come from the row. The path must go through generateRelative(), because the
            // column holds what storedName() made of it.
            list << SignatureImage(query.value(idIndex).toInt(), signatureId,
                generateRelative(query.value(pathIndex).toString()), query.value(nameIndex).toString());
        }
    }
    return list;
}

SignatureImage DbManager::signatureImage(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, SignatureImage::m_selectByIdQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("SignatureImage DbManager::signatureImage(int, bool *)"));
    setOk(ok, success);
    // Here the image id is the known value and signature_id is read, so that column decides
    // whether the row is usable. A row with a NULL signature_id gives a default image, as a
    // missing row does.
    if (query.next() && !query.value(QStringLiteral("signature_id")).isNull()) {
        return SignatureImage(id, query.value(QStringLiteral("signature_id")).toInt(),
            generateRelative(query.value(QStringLiteral("relative_file_path")).toString()),
            query.value(QStringLiteral("name")).toString());
    }
    return SignatureImage();
}

bool DbManager::editSignatureImage(const SignatureImage& image)
{
    // The text of this method's own signature, not a mail signature: storedName() and the
    // statement both get it, so their messages name the same method.
    const QString signature = QStringLiteral("bool DbManager::editSignatureImage(const SignatureImage &)");
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    // Worked out before the update, so that a path without a stored name leaves the row as it is.
    // This return does not go through done(), as nothing has been written.
    const QString name = storedName(image.relativeFilePath(), signature);
    if (name.isEmpty()) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(query, SignatureImage::m_updateQuery,
        { { QStringLiteral(":id"), image.id() }, { QStringLiteral(":signature_id"), image.signatureId() },
            { QStringLiteral(":relative_file_path"), name }, { QStringLiteral(":name"), image.name() } },
        signature));
}

bool DbManager::removeSignatureImageById(int id)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(TableQuery::exec(query, SignatureImage::m_deleteQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("bool DbManager::removeSignatureImageById(int)")));
}

bool DbManager::removeSignatureImageBySignatureId(int signatureId)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    // One statement for the whole signature: if images 4, 5 and 6 belong to signature 2, passing 2
    // addresses all three, where removeSignatureImageById() takes one image id.
    return lock.done(TableQuery::exec(query, SignatureImage::m_deleteBySignatureQuery,
        { { QStringLiteral(":signature_id"), signatureId } },
        QStringLiteral("bool DbManager::removeSignatureImageBySignatureId(int)")));
}

bool DbManager::addSignatureImage(SignatureImage* image)
{
    const QString signature = QStringLiteral("bool DbManager::addSignatureImage(SignatureImage *)");
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    // Clears an id left from earlier use, so an image refused below for its path comes back with
    // id 0. If the lock is not obtained, the method has already returned and the old id remains.
    image->setId(0);
    const QString name = storedName(image->relativeFilePath(), signature);
    if (name.isEmpty()) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, SignatureImage::m_insertQuery,
        { { QStringLiteral(":signature_id"), image->signatureId() }, { QStringLiteral(":relative_file_path"), name },
            { QStringLiteral(":name"), image->name() } },
        signature);
    // Replaces the 0 set above once the insert has run. The caller's object keeps its own path;
    // the stored name goes just to the database.
    image->setId(TableQuery::insertedId(query, success));
    return lock.done(success);
}
