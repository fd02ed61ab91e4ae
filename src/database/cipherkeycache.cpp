#include "database/cipherkeycache.h"

#include "share/tools/log/logger.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <vector>

static Log::Logger l("CipherKeyCache");

namespace {

// SQLCipher 3: AES-256 keys, a 16-byte salt at the head of the file, PBKDF2 with HMAC-SHA1.
const int kKeyLength = 32;
const int kSaltLength = 16;
// "x'", the key and the salt in hex, "'": the library takes it as the key itself, with its salt.
const int kRawKeyLength = 2 + 2 * (kKeyLength + kSaltLength) + 1;
// Passwords and files a run meets: the current and the previous password, a file and its re-key copy.
const size_t kMaxKeys = 8;

// How the library derives a password's key, asked once. Another major version may derive
// otherwise (SQLCipher 4: HMAC-SHA512): there the library derives from the password itself.
struct Derivation
{
    bool ours = false;
    int iterations = 0;
};

QByteArray pragmaText(sqlite3* db, const char* pragma)
{
    QByteArray text;
    sqlite3_exec(
        db, pragma,
        [](void* out, int columns, char** values, char**) {
            if (columns > 0 && values[0]) {
                *static_cast<QByteArray*>(out) = values[0];
            }
            return 0;
        },
        &text, nullptr);
    return text;
}

const Derivation& derivation()
{
    static const Derivation kept = [] {
        Derivation result;
        sqlite3* db = nullptr;
        QByteArray version;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
            version = pragmaText(db, "PRAGMA cipher_version");
            result.iterations = pragmaText(db, "PRAGMA cipher_default_kdf_iter").toInt();
        }
        sqlite3_close(db);
        result.ours = version.startsWith("3.") && result.iterations > 0;
        if (!result.ours) {
            l.warn(nullptr) << "const Derivation& derivation()"
                            << "every connection derives its key: SQLCipher" << version;
        }
        return result;
    }();
    return kept;
}

enum class Head { Salted, Empty, Unknown };

// The salt of the file the connection has open (not of whatever its path names by now).
Head readHead(sqlite3* handle, unsigned char* salt)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods) {
        return Head::Unknown;
    }
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
        return Head::Unknown;
    }
    if (size == 0) {
        return Head::Empty;
    }
    if (size < kSaltLength || file->pMethods->xRead(file, salt, kSaltLength, 0) != SQLITE_OK) {
        return Head::Unknown;
    }
    return Head::Salted;
}

struct Key
{
    QByteArray password; // its digest
    QByteArray salt;
    unsigned char key[kKeyLength];
    quint64 lastUse;
};

void wipe(Key* key)
{
    OPENSSL_cleanse(key->key, sizeof key->key);
    OPENSSL_cleanse(key->password.data(), static_cast<size_t>(key->password.size()));
}

class Keys
{
public:
    ~Keys()
    {
        removeIf([](const Key&) { return true; });
    }

    // The key of the password for the salt, derived when none is kept; false when it cannot be.
    bool find(const QByteArray& password, const QByteArray& salt, unsigned char* key)
    {
        const QByteArray digest = QCryptographicHash::hash(password, QCryptographicHash::Sha256);
        // Held while deriving: connections opened meanwhile wait for the key rather than derive it again.
        QMutexLocker locker(&m_mutex);
        for (Key& kept : m_keys) {
            if (kept.salt == salt && kept.password == digest) {
                kept.lastUse = ++m_uses;
                std::copy(kept.key, kept.key + kKeyLength, key);
                return true;
            }
        }
        Key made { digest, salt, {}, ++m_uses };
        if (PKCS5_PBKDF2_HMAC_SHA1(password.constData(), password.size(),
                reinterpret_cast<const unsigned char*>(salt.constData()), kSaltLength, derivation().iterations,
                kKeyLength, made.key)
            != 1) {
            wipe(&made);
            return false;
        }
        std::copy(made.key, made.key + kKeyLength, key);
        if (m_keys.size() >= kMaxKeys) {
            auto oldest = std::min_element(
                m_keys.begin(), m_keys.end(), [](const Key& a, const Key& b) { return a.lastUse < b.lastUse; });
            wipe(&*oldest);
            m_keys.erase(oldest);
        }
        m_keys.push_back(made);
        wipe(&made);
        return true;
    }

    template<typename Predicate> void removeIf(Predicate matches)
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = m_keys.begin(); it != m_keys.end();) {
            if (matches(*it)) {
                wipe(&*it);
                it = m_keys.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    QMutex m_mutex;
    std::vector<Key> m_keys;
    quint64 m_uses = 0;
};

Keys& keys()
{
    static Keys kept;
    return kept;
}

void appendHex(char** out, const unsigned char* bytes, int length)
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
        *(*out)++ = kDigits[bytes[i] >> 4];
        *(*out)++ = kDigits[bytes[i] & 0xf];
    }
}

} // namespace

int CipherKeyCache::applyKey(sqlite3* handle, const QByteArray& password)
{
    if (password.isEmpty()) {
        return SQLITE_OK;
    }
    unsigned char salt[kSaltLength];
    const Head head = derivation().ours ? readHead(handle, salt) : Head::Unknown;
    // A new file gets its salt here, as the library would give it one.
    const bool salted = head == Head::Salted || (head == Head::Empty && RAND_bytes(salt, kSaltLength) == 1);
    unsigned char key[kKeyLength];
    if (!salted || !keys().find(password, QByteArray(reinterpret_cast<const char*>(salt), kSaltLength), key)) {
        return sqlite3_key(handle, password.constData(), password.size());
    }
    char rawKey[kRawKeyLength];
    char* out = rawKey;
    *out++ = 'x';
    *out++ = '\'';
    appendHex(&out, key, kKeyLength);
    appendHex(&out, salt, kSaltLength);
    *out++ = '\'';
    const int rc = sqlite3_key(handle, rawKey, kRawKeyLength);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(rawKey, sizeof rawKey);
    return rc;
}

QByteArray CipherKeyCache::fileSalt(const QString& path)
{
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(kSaltLength) : QByteArray();
    return head.size() == kSaltLength ? head : QByteArray();
}

void CipherKeyCache::forgetSalt(const QByteArray& salt)
{
    keys().removeIf([&salt](const Key& key) { return key.salt == salt; });
}

void CipherKeyCache::clear()
{
    keys().removeIf([](const Key&) { return true; });
}
