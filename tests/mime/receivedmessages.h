#pragma once

#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Builders and readers for received-message tests: MIME texts with CR LF line ends,
// stored files through the application password, and the attachment placeholders of
// a decrypted file.
namespace ReceivedMessages {

inline QByteArray crlf(const QByteArray& text)
{
    QByteArray out = text;
    return out.replace("\n", "\r\n");
}

inline QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        data[i] = char(random.bounded(256));
    }
    return data;
}

// Base64 in lines of `width` characters, each ended by CR LF (the last one too).
inline QByteArray wrappedBase64(const QByteArray& data, int width = 76)
{
    const QByteArray text = data.toBase64();
    QByteArray out;
    for (int i = 0; i < text.size(); i += width) {
        out += text.mid(i, width) + "\r\n";
    }
    return out;
}

inline QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

inline bool writeStored(const QString& path, const QByteArray& content)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}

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

// The absolute paths named by the placeholders of a decrypted text, in order; `masked`
// receives the text with each path's Base64 replaced by "@".
inline QStringList placeholderPaths(const QByteArray& decrypted, QByteArray* masked)
{
    QStringList paths;
    *masked = decrypted;
    int from = 0;
    for (;;) {
        const int start = masked->indexOf("attach\n", from);
        if (start < 0) {
            break;
        }
        const int pathStart = start + 7;
        const int end = masked->indexOf("\r\n", pathStart);
        if (end < 0) {
            break;
        }
        paths.append(QString::fromLocal8Bit(QByteArray::fromBase64(masked->mid(pathStart, end - pathStart))));
        masked->replace(pathStart, end - pathStart, "@");
        from = pathStart + 1;
    }
    return paths;
}

// Every file below the stored-file tree.
inline QStringList storedFiles(const QString& filesDir)
{
    QStringList files;
    QDir root(filesDir);
    for (const QString& first : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir level1(root.filePath(first));
        for (const QString& second : level1.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir level2(level1.filePath(second));
            for (const QString& name : level2.entryList(QDir::Files)) {
                files.append(level2.filePath(name));
            }
        }
    }
    return files;
}

} // namespace ReceivedMessages
