#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>

// Holds the application password: the database's connection password and,
// with a salt taken from its digest, the key of every stored file. Keeps the
// previous password after a change so that old data can be re-keyed, and owns
// the "checker" file that either saves the password or verifies an entered one.
//
// Written on the GUI thread, read from every worker thread: all fields are
// behind one lock and the getters return copies.
class PasswordKeeper
{
public:
    static PasswordKeeper* instance();

    // The application uses instance(); separate keepers serve tests.
    PasswordKeeper();

    void setUserPassword(const QByteArray& password);
    QByteArray password() const;
    QByteArray salt() const;
    QByteArray prevPassword() const;
    QByteArray prevSalt() const;
    // The key the data (the database and the stored files) is under in this run: the previous one
    // once makePrev() was called, or usePreviousKey() while a re-key waits for the next start.
    QByteArray cipherPassword() const;
    QByteArray cipherSalt() const;

    // The previous password, as a start reads it from the checker.
    void setPrevPassword(const QByteArray& password);
    void makePrev();
    void usePreviousKey(bool use);

    bool loadPassword();
    bool loadPrevPasswords();
    bool savePassword();
    bool createPasswordChecker();
    // Once the data is under the current password alone: drops the previous password, and
    // rewrites the checker (in the form it has) without it. False when that write failed.
    bool forgetPrevious();
    static bool createPasswordChecker(const QByteArray& password);
    static bool checkPassword(const QByteArray& password);

    static QString checkerFilePath();
    // First 8 bytes of the Keccak-256 digest.
    static QByteArray saltFor(const QByteArray& password);

private:
    Q_DISABLE_COPY(PasswordKeeper)

    // The password with no salt, or the built-in key while none is set.
    void verifierKey(QByteArray* password, QByteArray* salt) const;

    static std::atomic<PasswordKeeper*> s_instance;

    mutable QMutex m_mutex;
    QByteArray m_password;
    QByteArray m_salt;
    QByteArray m_prevPassword;
    QByteArray m_prevSalt;
    bool m_usePrev = false;
};
