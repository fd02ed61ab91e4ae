#pragma once

#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "testfiles.h"
#include "utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Helpers of the MIME tests: stored files as the client keeps them, and the tree of a
// message file as an independent parser (Python's email package) reads it.
namespace MimeTest {

// A stored attachment file (a fresh name under the files tree), encrypted under the
// application password or written plain.
inline QString storeFile(const QByteArray& content, bool encrypted)
{
    const QString path = newAttachmentPath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path())) {
        return QString();
    }
    if (!encrypted) {
        return writeFile(path, content) ? path : QString();
    }
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    const bool written = file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
    file.close();
    return written ? path : QString();
}

// A stored file's plain bytes (encrypted at rest when an application password is set).
inline QByteArray readStored(const QString& path, bool* ok = nullptr)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok) {
        *ok = opened;
    }
    return opened ? file.readAll() : QByteArray();
}

inline QString sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// {"headers": [[name, decoded value], ...], "tree": {type, filename, cid, parts | size, sha256, text}}
// of each message file, in order; empty when Python failed.
inline QJsonArray parseFilesWithPython(const QStringList& paths)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList { QStringLiteral(MIME_TREE_SCRIPT) } + paths);
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return QJsonArray();
    }
    const QJsonDocument parsed = QJsonDocument::fromJson(python.readAllStandardOutput());
    return paths.size() == 1 ? QJsonArray { parsed.object() } : parsed.array();
}

inline QJsonObject parseFileWithPython(const QString& path)
{
    return parseFilesWithPython({ path }).at(0).toObject();
}

inline QJsonObject parseWithPython(const QByteArray& message)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("message.eml"));
    return writeFile(path, message) ? parseFileWithPython(path) : QJsonObject();
}

// The tree's types, children in brackets: "multipart/mixed(multipart/alternative(text/plain),...)".
inline QString shape(const QJsonObject& node)
{
    QString text = node.value(QStringLiteral("type")).toString();
    if (node.contains(QStringLiteral("parts"))) {
        QStringList children;
        for (const QJsonValue& child : node.value(QStringLiteral("parts")).toArray()) {
            children << shape(child.toObject());
        }
        text += QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return text;
}

// Every leaf, depth first.
inline QList<QJsonObject> leaves(const QJsonObject& node)
{
    if (!node.contains(QStringLiteral("parts"))) {
        return { node };
    }
    QList<QJsonObject> result;
    for (const QJsonValue& child : node.value(QStringLiteral("parts")).toArray()) {
        result += leaves(child.toObject());
    }
    return result;
}

// The values of every header field of that name (any case), in order.
inline QStringList headerValues(const QJsonObject& parsed, const QString& name)
{
    QStringList values;
    for (const QJsonValue& field : parsed.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray pair = field.toArray();
        if (pair.at(0).toString().compare(name, Qt::CaseInsensitive) == 0) {
            values << pair.at(1).toString();
        }
    }
    return values;
}

inline QStringList headerNames(const QJsonObject& parsed)
{
    QStringList names;
    for (const QJsonValue& field : parsed.value(QStringLiteral("headers")).toArray()) {
        names << field.toArray().at(0).toString();
    }
    return names;
}

} // namespace MimeTest
