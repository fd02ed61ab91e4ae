/*
 * Keeps the current and previous passwords with their salts in memory and stores them in one
 * checker file, which has two forms. The saved form is under the built-in key and holds both
 * passwords, joined by a separator. The verifier is under the current password, or the built-in
 * key while none is set, and holds the previous password; opening it is the proof. Loaders fill
 * the fields through readChecker(), and writers replace the file through writeChecker().
 */
#include "secure/passwordkeeper.h"

#include "secure/cryptfiledevice.h"
#include "share/settingsprovider.h"
#include "share/tools/inisettings.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>

#include <cstdio>
#include <unistd.h>

static Log::Logger l("PasswordKeeper");

namespace {
const char kCheckerFileName[] = "checker";
const char kCheckerTempSuffix[] = ".new";
const char kSettingsFileName[] = "settings.ini";
const char kSettingsKeyPasswordChanged[] = "password_changed";
const char kSeparator = 0x01;
const int kSaltLength = 8;

// Key of the saved form, and of the verifier while no password is set, unless
// config.cfg names another ("checker_password", "checker_salt" in "Main").
const char kCheckerPassword[] = "brevant_check";
const char kCheckerSalt[] = "keep_safe";
const int kMinCheckerSaltLength = 8;

// The constant applies both when there is no settings provider and when the configured value is
// empty.
QByteArray builtInPassword()
{
    SettingsProvider* settings = SettingsProvider::instance();
    const QByteArray configured = settings ? settings->getCheckerPassword() : QByteArray();
    return configured.isEmpty() ? QByteArray(kCheckerPassword) : configured;
}

QByteArray builtInSalt()
{
    SettingsProvider* settings = SettingsProvider::instance();
    const QByteArray configured = settings ? settings->getCheckerSalt() : QByteArray();
    // A configured salt of 8 bytes is used as it is; one of 7 is passed over with a warning, and
    // an empty one silently.
    if (configured.size() >= kMinCheckerSaltLength) {
        return configured;
    }
    if (!configured.isEmpty()) {
        l.warn(nullptr) << "QByteArray builtInSalt()"
                        << "Checker salt in config.cfg is shorter than 8 bytes, using the default";
    }
    return QByteArray(kCheckerSalt);
}

// A checker is a keyed file: anything shorter than a header (an empty file
// opens under every key) proves nothing.
bool readChecker(const QByteArray& password, const QByteArray& salt, QByteArray* content)
{
    const QString path = PasswordKeeper::checkerFilePath();
    // An empty password must be refused here, because it turns the device into a pass-through that
    // checks no key.
    if (password.isEmpty() || QFileInfo(path).size() < CryptFileDevice::kHeaderLength) {
        return false;
    }
    CryptFileDevice device(path, password, salt);
    if (!device.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Callers that pass null want only the proof that the key opens the file.
    if (content) {
        *content = device.readAll();
    }
    device.close();
    return true;
}

// An empty checker is keyed by nothing: writers treat it as missing.
bool checkerHasContent()
{
    return QFileInfo(PasswordKeeper::checkerFilePath()).size() > 0;
}

// Writes a new checker next to the old one and renames it over, so that a
// failure at any step leaves the old checker in place. Owner-only: it holds
// the password or the previous one.
bool writeChecker(const QByteArray& password, const QByteArray& salt, const QByteArray& content)
{
    const QString path = PasswordKeeper::checkerFilePath();
    const QString tempPath = path + QLatin1String(kCheckerTempSuffix);
    // A leftover from an interrupted attempt goes first, so that the new file starts empty.
    QFile::remove(tempPath);
    QFile file(tempPath);
    // Permissions are narrowed before any content is written, so the password is never in a file
    // with wider access.
    if (!file.open(QIODevice::ReadWrite) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        l.error(nullptr) << "bool writeChecker()"
                         << "Cannot create checker file:" << tempPath << file.errorString();
        QFile::remove(tempPath);
        return false;
    }
    CryptFileDevice device(&file, password, salt);
    // The order matters: flush() moves the device's pending blocks to the file, and fsync() then
    // forces them to disk. Only after that may the rename happen, or a crash could leave the
    // checker's name on incomplete content.
    bool ok = device.open(QIODevice::WriteOnly) && device.write(content) == content.size() && device.flush()
        && ::fsync(file.handle()) == 0;
    device.close();
    file.close();
    // std::rename() replaces an existing target in one step, whereas QFile::rename() refuses when
    // the target exists.
    ok = ok && file.error() == QFileDevice::NoError
        && std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        l.error(nullptr) << "bool writeChecker()"
                         << "Cannot write checker file:" << path;
        QFile::remove(tempPath);
    }
    return ok;
}
} // namespace

std::atomic<PasswordKeeper*> PasswordKeeper::s_instance { nullptr };

PasswordKeeper* PasswordKeeper::instance()
{
    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // finished object, and the usual call takes no lock.
    PasswordKeeper* keeper = s_instance.load(std::memory_order_acquire);
    if (!keeper) {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        // Another thread may have created the keeper while this one waited, so the pointer is read
        // again. Relaxed order is enough under the mutex.
        keeper = s_instance.load(std::memory_order_relaxed);
        if (!keeper) {
            keeper = new PasswordKeeper();
            s_instance.store(keeper, std::memory_order_release);
        }
    }
    return keeper;
}

PasswordKeeper::PasswordKeeper() = default;

QString PasswordKeeper::checkerFilePath()
{
    return configDirPath() + QLatin1String(kCheckerFileName);
}

QByteArray PasswordKeeper::saltFor(const QByteArray& password)
{
    return QCryptographicHash::hash(password, QCryptographicHash::Keccak_256).left(kSaltLength);
}

void PasswordKeeper::setUserPassword(const QByteArray& password)
{
    // The digest is computed outside the lock; password and salt then change together under it.
    const QByteArray salt = saltFor(password);
    QMutexLocker locker(&m_mutex);
    m_password = password;
    m_salt = salt;
}

QByteArray PasswordKeeper::password() const
{
    QMutexLocker locker(&m_mutex);
    return m_password;
}

QByteArray PasswordKeeper::salt() const
{
    QMutexLocker locker(&m_mutex);
    return m_salt;
}

QByteArray PasswordKeeper::prevPassword() const
{
    QMutexLocker locker(&m_mutex);
    return m_prevPassword;
}

QByteArray PasswordKeeper::prevSalt() const
{
    QMutexLocker locker(&m_mutex);
    return m_prevSalt;
}

QByteArray PasswordKeeper::cipherPassword() const
{
    QMutexLocker locker(&m_mutex);
    return m_usePrev ? m_prevPassword : m_password;
}

QByteArray PasswordKeeper::cipherSalt() const
{
    QMutexLocker locker(&m_mutex);
    return m_usePrev ? m_prevSalt : m_salt;
}

void PasswordKeeper::setPrevPassword(const QByteArray& password)
{
    const QByteArray salt = saltFor(password);
    QMutexLocker locker(&m_mutex);
    m_prevPassword = password;
    m_prevSalt = salt;
}

void PasswordKeeper::usePreviousKey(bool use)
{
    QMutexLocker locker(&m_mutex);
    m_usePrev = use;
}

void PasswordKeeper::makePrev()
{
    // Files stay under the old key for the rest of the process; the next
    // start migrates them.
    QMutexLocker locker(&m_mutex);
    // With A as the current password, A becomes the previous one and the current one is empty
    // until setUserPassword() is called. cipherPassword() returns A throughout. The copies must
    // come before the clearing.
    m_usePrev = true;
    m_prevPassword = m_password;
    m_prevSalt = m_salt;
    m_password.clear();
    m_salt.clear();
}

bool PasswordKeeper::loadPassword()
{
    QByteArray content;
    if (!readChecker(builtInPassword(), builtInSalt(), &content)) {
        // The checker stays: it may be a verifier, and deleting it would lock
        // the user out of data that the password still opens.
        l.warn(this) << "bool PasswordKeeper::loadPassword()"
                     << "Cannot open saved password";
        return false;
    }
    // split() gives at least one part even for empty content, so first() is valid. Content without
    // a separator sets the current password alone.
    const QList<QByteArray> parts = content.split(kSeparator);
    if (!parts.first().isEmpty()) {
        setUserPassword(parts.first());
    }
    if (parts.size() == 2) {
        QSettings settings(configFilePath(QLatin1String(kSettingsFileName)), IniSettings::format());
        // The settings are written only when the flag is set, so an ordinary start leaves them
        // untouched.
        if (settings.value(QLatin1String(kSettingsKeyPasswordChanged), false).toBool()) {
            settings.setValue(QLatin1String(kSettingsKeyPasswordChanged), false);
        }
        if (!parts.at(1).isEmpty()) {
            setPrevPassword(parts.at(1));
        }
    }
    return true;
}

bool PasswordKeeper::loadPrevPasswords()
{
    QByteArray key;
    QByteArray keySalt;
    // The key comes from the current password, so that has to be set before this method is called.
    // An opened verifier without a previous password still counts as success and leaves the field
    // as it was.
    verifierKey(&key, &keySalt);
    QByteArray content;
    if (!readChecker(key, keySalt, &content)) {
        return false;
    }
    if (!content.isEmpty()) {
        setPrevPassword(content);
    }
    return true;
}

bool PasswordKeeper::savePassword()
{
    // With the current password abc and no previous one, the content is abc plus the separator;
    // loadPassword() splits it into abc and an empty part, which it skips.
    QByteArray content = password();
    content.append(kSeparator);
    content.append(prevPassword());
    return writeChecker(builtInPassword(), builtInSalt(), content);
}

bool PasswordKeeper::createPasswordChecker()
{
    QByteArray key;
    QByteArray keySalt;
    verifierKey(&key, &keySalt);
    // Never replace a checker made under another key; callers move it first.
    if (checkerHasContent() && !readChecker(key, keySalt, nullptr)) {
        return false;
    }
    // The previous password travels as the verifier's content, where loadPrevPasswords() finds it.
    return writeChecker(key, keySalt, prevPassword());
}

bool PasswordKeeper::forgetPrevious()
{
    QByteArray key;
    QByteArray keySalt;
    verifierKey(&key, &keySalt);
    QByteArray previous;
    // The form of the checker is found out before the fields are cleared. The saved form is tried
    // only with a password set, because without one the verifier key is the built-in key already.
    const bool verifier = readChecker(key, keySalt, &previous);
    const bool saved = !verifier && !password().isEmpty() && readChecker(builtInPassword(), builtInSalt(), nullptr);
    {
        // The lock ends with this block: savePassword() below calls getters that take the same
        // non-recursive mutex and would deadlock.
        QMutexLocker locker(&m_mutex);
        m_prevPassword.clear();
        m_prevSalt.clear();
    }
    if (verifier) {
        // A verifier that holds no previous password needs no rewrite.
        return previous.isEmpty() || writeChecker(key, keySalt, QByteArray());
    }
    return !saved || savePassword();
}

bool PasswordKeeper::createPasswordChecker(const QByteArray& password)
{
    if (password.isEmpty()) {
        return false;
    }
    // An existing checker is never overwritten here; the result then tells whether the given
    // password opens it.
    if (checkerHasContent()) {
        return readChecker(password, QByteArray(), nullptr);
    }
    return writeChecker(password, QByteArray(), QByteArray());
}

bool PasswordKeeper::checkPassword(const QByteArray& password)
{
    return readChecker(password, QByteArray(), nullptr);
}

// The salt is empty with a real password so that checkPassword(), which also passes none, opens
// the same file. Changing one side alone would make existing verifiers unreadable.
void PasswordKeeper::verifierKey(QByteArray* password, QByteArray* salt) const
{
    const QByteArray current = this->password();
    *password = current.isEmpty() ? builtInPassword() : current;
    *salt = current.isEmpty() ? builtInSalt() : QByteArray();
}
