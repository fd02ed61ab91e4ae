#pragma once

#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"

#include <QByteArray>
#include <QDir>
#include <QString>

// Content files as the content builder leaves them: under the stored-file key.
inline bool writeContentFile(const QString& path, const QByteArray& content)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}

inline QByteArray readContentFile(const QString& path)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small message as the content builder writes it: CR LF lines, no line that begins with ".".
inline QByteArray sampleContent(const QByteArray& subject)
{
    return "From: a@example.org\r\nTo: b@example.org\r\nSubject: " + subject
        + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\nSecond line.\r\n";
}
