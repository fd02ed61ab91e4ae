#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

// Keys the connections of the encrypted database. SQLCipher derives a password's key anew for
// every connection (PBKDF2, tens of milliseconds), and a start opens about ten. Here the key of
// a password is derived once per file salt, as the library derives it, and every connection is
// given that raw key together with the salt, so the file stays exactly what the library writes
// under the password. The keys stay in this process's memory only and are wiped when dropped.
class CipherKeyCache
{
public:
    // Keys `handle`, just opened and not read yet, with `password` (UTF-8; empty: a plain file,
    // nothing to key). A raw key never meets another salt than its own: a wrong password still
    // fails at the first read, and a new file takes the salt the key was derived with.
    // SQLite's result code.
    static int applyKey(sqlite3* handle, const QByteArray& password);
    // The salt at the head of a database file; empty when it holds none (missing, too short).
    static QByteArray fileSalt(const QString& path);
    // Wipes the keys derived for this salt (its file is gone).
    static void forgetSalt(const QByteArray& salt);
    // Wipes every key.
    static void clear();
};
