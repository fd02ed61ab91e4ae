#pragma once

#include "key.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QSslKey>
#include <QString>
#include <QStringList>

class QRecursiveMutex;

// A cheap handle onto one account's keys. All handles of an account share one
// in-memory copy, cached per normalised user name, and every access goes
// through one process-wide recursive lock: the mail engine's threads read keys
// while the GUI thread adds, imports and saves.
class KeyStore
{
public:
    struct KeyStoreData
    {
        QString userName;
        QString password;
        QList<Key> keys; // newest first
        // Texts of stored keys that could not be read; kept so that a save never loses them.
        QStringList corrupted;
        // Set when the data is released while handles still refer to it: they then read as null.
        bool released = false;
        // Set when the file could not be read, or its damaged text not be kept: the file
        // holds what memory may lack, so nothing is written over it.
        bool failed = false;
    };

    KeyStore() = default;
    KeyStore(const KeyStore& other);
    KeyStore& operator=(const KeyStore& other);
    bool operator!=(const KeyStore& other) const;

    static void setKeysDir(const QString& dir);
    static KeyStore instance();
    static void clearCache();

    bool load(const QString& userName, const QString& password);
    bool isNull() const;
    // True when the account's file could not be read: the file is left alone.
    bool isFailed() const;
    QString userName() const;
    QString password() const;
    QSslKey publicKey() const;
    QList<QSslKey> privateKeys() const;
    QDateTime generatedTime() const;
    QStringList corruptedKeys() const;

    // Adds a new pair in front and saves; false when the file could not be written
    // (the key stays in memory and goes to disk with the next save).
    bool addKey(QSslKey publicKey, QSslKey privateKey);
    bool addKey(Key key);

    bool save();
    bool save(const QString& fileName);
    bool exportTo(const QString& fileName);
    QString toString() const;
    bool importFrom(const QString& fileName);
    // The same with the keystore text in memory (a downloaded copy).
    bool importText(const QByteArray& text);
    void changePassword(const QString& password);
    bool deleteKeys();
    // Deletes the file of the user's keys (and the copies kept of it when it was damaged) and
    // forgets what was read of it, also when no keystore of the user is loaded: an account's
    // removal. False when a file stays.
    static bool deleteKeysOf(const QString& userName);
    KeyStore& clearData();
    void setNull();
    bool verifyPublicKey(QSslKey key);
    QString getFileName();

    // The lowercase, trimmed form shared by every spelling of one address.
    static QString normalizeUserName(const QString& userName);
    static QString constructFileNamePrefix(const QString& normalizedUserName);

private:
    friend class KeyStoreLoader;

    static QRecursiveMutex& mutex();
    static QStringList passPhrases();
    static void rememberPassPhrase(const QString& password);
    static QString keysDir();

    KeyStoreData* liveData() const;
    // The number of keys added.
    int parseText(const QByteArray& text, bool* wellFormed = nullptr);
    bool keepDamagedCopy(const QString& fileName);
    void markFailed();

    QSharedPointer<KeyStoreData> m_data;

    static QString m_keysDir;
    static QHash<QString, QSharedPointer<KeyStoreData>> m_cache;
    static KeyStore m_instance;
};
