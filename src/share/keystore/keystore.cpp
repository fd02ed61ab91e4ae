/*
 * Keeps each loaded account's keys in memory and in an owner-only XML file, and merges, checks and
 * deletes them. load() finds shared data in the cache or reads the file: parseText() runs a
 * KeyStoreLoader, which hands keys back through addKey(Key), and save() then writes the result of
 * toString(). Until load() has run, or once the data is released, a handle reads as null and its
 * getters return empty values. Data marked failed leaves the cache, and save() refuses to write it
 * over the account's file. Code touching the shared data takes the recursive lock or relies on a
 * caller that holds it.
 */
#include "keystore.h"

#include "keystoreconstants.h"
#include "keystoreloader.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QStandardPaths>

QT_WARNING_DISABLE_DEPRECATED
#include <QXmlInputSource>
#include <QXmlSimpleReader>

static Log::Logger l("KeyStore");

QString KeyStore::m_keysDir;
// Keyed by the result of normalizeUserName(), so different spellings of one address find the same
// data. Failed data is taken out, which makes a later load() read the file again.
QHash<QString, QSharedPointer<KeyStore::KeyStoreData>> KeyStore::m_cache;
// Follows the data that load() last took from the cache or created, and is reset by clearCache()
// and clearData().
KeyStore KeyStore::m_instance;

namespace {
const char kFileSuffix[] = ".kst";
const char kDamagedSuffix[] = ".damaged";
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The pass phrases tried on protected private keys, newest first.
QStringList& rememberedPassPhrases()
{
    static QStringList passwords;
    return passwords;
}

// The entities this produces for <, >, & and the double quote are also predefined in XML, so the
// parser turns them back into the same text.
QString escapeXml(const QString& text)
{
    return text.toHtmlEscaped();
}

bool writeOwnerOnly(const QString& fileName, const QByteArray& content)
{
    // A full disk never cuts the keystore: the old file stays unless the new one is whole.
    return FileUtils::writeWhole(fileName, content, kOwnerOnly) && QFile::setPermissions(fileName, kOwnerOnly);
}
} // namespace

// The pointer is assigned in the body and not in an initialiser list, so that other is read only
// after the lock is taken; another thread may be reassigning it.
KeyStore::KeyStore(const KeyStore& other)
{
    QMutexLocker locker(&mutex());
    m_data = other.m_data;
}

KeyStore& KeyStore::operator=(const KeyStore& other)
{
    QMutexLocker locker(&mutex());
    m_data = other.m_data;
    return *this;
}

// Compares which data the handles share, not the keys in it: two handles of one account stay equal
// after a key is added through either.
bool KeyStore::operator!=(const KeyStore& other) const
{
    QMutexLocker locker(&mutex());
    return m_data != other.m_data;
}

// Must be recursive because locked methods call each other: addKey() calls save(), which calls
// getFileName(), and each locks again. A plain mutex would deadlock there.
QRecursiveMutex& KeyStore::mutex()
{
    static QRecursiveMutex lock;
    return lock;
}

QStringList KeyStore::passPhrases()
{
    QMutexLocker locker(&mutex());
    return rememberedPassPhrases();
}

// Takes no lock, so the caller must hold it, as load() and changePassword() do. A phrase already
// in the list keeps its place.
void KeyStore::rememberPassPhrase(const QString& password)
{
    QStringList& passwords = rememberedPassPhrases();
    if (!passwords.contains(password)) {
        passwords.prepend(password);
    }
}

void KeyStore::setKeysDir(const QString& dir)
{
    QMutexLocker locker(&mutex());
    m_keysDir = dir;
}

// The default folder is worked out on first use, or again after setKeysDir() was given an empty
// string. Callers hold the lock.
QString KeyStore::keysDir()
{
    if (m_keysDir.isEmpty()) {
        m_keysDir = QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/keys");
    }
    return m_keysDir;
}

KeyStore KeyStore::instance()
{
    QMutexLocker locker(&mutex());
    return m_instance;
}

void KeyStore::clearCache()
{
    QMutexLocker locker(&mutex());
    // Handles elsewhere keep the data alive through their shared pointers, so dropping the cache
    // entries is not enough; the flag makes those handles read as null.
    for (const auto& data : qAsConst(m_cache)) {
        data->released = true;
    }
    m_cache.clear();
    m_instance.m_data.reset();
}

QString KeyStore::normalizeUserName(const QString& userName)
{
    QString local = userName.toLower();
    local.remove(QRegularExpression(QStringLiteral("@.*$"), QRegularExpression::DotMatchesEverythingOption));
    local = local.simplified();
    local.remove(QLatin1Char('.'));
    QString domain = userName.toLower();
    domain.remove(QRegularExpression(QStringLiteral("^.*@"), QRegularExpression::DotMatchesEverythingOption));
    domain = domain.simplified();
    return local + QLatin1Char('@') + domain;
}

QString KeyStore::constructFileNamePrefix(const QString& normalizedUserName)
{
    QString prefix = normalizedUserName;
    prefix.replace(QLatin1Char('.'), QLatin1Char('_'));
    prefix.replace(QLatin1Char('@'), QStringLiteral("_at_"));
    // An address is outside input: it must not lead out of the keys folder.
    prefix.replace(QLatin1Char('/'), QLatin1Char('_'));
    prefix.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return prefix;
}

// The raw pointer is good only while the caller holds the lock, since another thread may otherwise
// release or replace the data.
KeyStore::KeyStoreData* KeyStore::liveData() const
{
    return m_data && !m_data->released ? m_data.data() : nullptr;
}

// True means the keys are usable, even if there are none or the file could not be written back.
// False means the file could not be read or its damaged text could not be copied; the handle then
// holds failed data, and calling load() again makes a new attempt.
bool KeyStore::load(const QString& userName, const QString& password)
{
    QMutexLocker locker(&mutex());
    l.trace(this) << "bool KeyStore::load(const QString &, const QString &)"
                  << "userName=" << userName;
    const QString name = normalizeUserName(userName);
    if (liveData() && m_data->userName == name && !m_data->failed) {
        return true;
    }
    // On a hit the password argument is not used: the shared data keeps the one it already has.
    const auto cached = m_cache.constFind(name);
    if (cached != m_cache.constEnd()) {
        m_data = cached.value();
        m_instance.m_data = m_data;
        return true;
    }
    // The data must be in place before parsing, because the loader adds keys through this handle
    // and addKey() rejects them on a null one.
    m_data = QSharedPointer<KeyStoreData>::create();
    m_data->userName = name;
    m_data->password = password;
    m_cache.insert(name, m_data);
    m_instance.m_data = m_data;
    l.debug(this) << "passwords.size()=" << rememberedPassPhrases().size();
    // Has to come before parseText(): the loader tries the remembered phrases on each private key
    // it meets.
    rememberPassPhrase(password);

    // For a new account this creates an empty file, so a file still missing below means that it
    // could not be created.
    const QString fileName = getFileName();
    QByteArray text;
    if (!QFile::exists(fileName) || !FileUtils::readAll(fileName, &text)) {
        // An unreadable file may hold keys: writing over it would lose them.
        l.error(this) << "Cannot read keystore file: " << fileName;
        markFailed();
        return false;
    }
    bool wellFormed = true;
    parseText(text, &wellFormed);
    if (!wellFormed && !keepDamagedCopy(fileName)) {
        markFailed();
        return false;
    }
    if (!save()) {
        // The keys were read and the file is left as it was: both stay usable.
        l.error(this) << "Cannot write keystore file back: " << fileName;
    }
    return true;
}

// Adds to the data already present instead of replacing it, and returns how many keys were new.
// The reader streams, so keys found before a syntax error stay added.
int KeyStore::parseText(const QByteArray& text, bool* wellFormed)
{
    KeyStoreLoader loader(this);
    QXmlSimpleReader reader;
    reader.setContentHandler(&loader);
    reader.setErrorHandler(&loader);
    QXmlInputSource source;
    source.setData(text);
    const bool parsed = reader.parse(&source);
    // Empty text is no damage: it is what getFileName() leaves for a new account.
    if (wellFormed) {
        *wellFormed = parsed || text.isEmpty();
    }
    for (const QString& entry : loader.corruptedKeys()) {
        if (!m_data->corrupted.contains(entry)) {
            m_data->corrupted.append(entry);
        }
    }
    return loader.keysLoaded();
}

bool KeyStore::keepDamagedCopy(const QString& fileName)
{
    // The rewrite keeps only what was read before the damage: the rest stays in a copy.
    QString copy = fileName + QLatin1String(kDamagedSuffix);
    // Looks for a free name so that earlier copies survive: ".damaged" first, then ".damaged1",
    // ".damaged2" and so on.
    for (int i = 1; QFile::exists(copy); ++i) {
        copy = fileName + QLatin1String(kDamagedSuffix) + QString::number(i);
    }
    QByteArray text;
    if (FileUtils::readAll(fileName, &text) && writeOwnerOnly(copy, text)) {
        l.warn(this) << "Keystore file is damaged, a copy is kept in " << copy;
        return true;
    }
    // The loop picked a name not in use, so this removes at most what the failed attempt left.
    QFile::remove(copy);
    l.error(this) << "Cannot keep a copy of the damaged keystore file " << fileName;
    return false;
}

void KeyStore::markFailed()
{
    m_data->failed = true;
    // The next load reads the file again.
    const auto cached = m_cache.find(m_data->userName);
    // The entry is erased only if it is this very data; a later load() may have cached a fresh
    // object under the same name.
    if (cached != m_cache.end() && cached.value() == m_data) {
        m_cache.erase(cached);
    }
}

bool KeyStore::isNull() const
{
    QMutexLocker locker(&mutex());
    return !liveData();
}

bool KeyStore::isFailed() const
{
    QMutexLocker locker(&mutex());
    return liveData() && m_data->failed;
}

// Gives the normalised form, not the spelling passed to load().
QString KeyStore::userName() const
{
    QMutexLocker locker(&mutex());
    return liveData() ? m_data->userName : QString();
}

QString KeyStore::password() const
{
    QMutexLocker locker(&mutex());
    return liveData() ? m_data->password : QString();
}

// The first key is the newest, so this is the account's current public key; without keys the
// result is a null QSslKey.
QSslKey KeyStore::publicKey() const
{
    QMutexLocker locker(&mutex());
    return liveData() && !m_data->keys.isEmpty() ? m_data->keys.first().publicKey : QSslKey();
}

QList<QSslKey> KeyStore::privateKeys() const
{
    QMutexLocker locker(&mutex());
    QList<QSslKey> keys;
    if (liveData()) {
        for (const Key& key : qAsConst(m_data->keys)) {
            keys.append(key.privateKey);
        }
    }
    return keys;
}

QDateTime KeyStore::generatedTime() const
{
    QMutexLocker locker(&mutex());
    return liveData() && !m_data->keys.isEmpty() ? m_data->keys.first().generatedTime : QDateTime();
}

QStringList KeyStore::corruptedKeys() const
{
    QMutexLocker locker(&mutex());
    return liveData() ? m_data->corrupted : QStringList();
}

// The pair is stamped with the current time and put in front without the ordered search or the
// duplicate check of addKey(Key).
bool KeyStore::addKey(QSslKey publicKey, QSslKey privateKey)
{
    QMutexLocker locker(&mutex());
    if (!liveData()) {
        l.error(this) << "bool KeyStore::addKey(QSslKey, QSslKey)"
                      << "Cannot add a key to a null keystore";
        return false;
    }
    m_data->keys.prepend(Key(QDateTime::currentDateTime(), privateKey, publicKey));
    return save();
}

// Changes memory only; load() and importText() save once after the whole text is parsed. False
// means a null keystore or a key already present.
bool KeyStore::addKey(Key key)
{
    QMutexLocker locker(&mutex());
    if (!liveData() || m_data->keys.contains(key)) {
        return false;
    }
    QList<Key>& keys = m_data->keys;
    int position = 0;
    // Newest first; undated keys go last, equal times keep their arrival order.
    while (position < keys.size()) {
        const QDateTime& present = keys.at(position).generatedTime;
        // With keys dated 2020 and 2018 and an undated one, a 2019 key passes 2020, stops at 2018
        // and is inserted at position 1. An undated key never satisfies this and ends up last.
        const bool earlier = !key.generatedTime.isNull() && (present.isNull() || present < key.generatedTime);
        if (earlier) {
            break;
        }
        ++position;
    }
    keys.insert(position, key);
    return true;
}

QString KeyStore::toString() const
{
    QMutexLocker locker(&mutex());
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<keystore>\n");
    if (!liveData()) {
        return text + QStringLiteral("</keystore>");
    }
    if (!m_data->keys.isEmpty()) {
        text += QStringLiteral("<private-keys>\n");
        for (const Key& key : qAsConst(m_data->keys)) {
            if (key.generatedTime.isNull()) {
                text += QStringLiteral("<" PRIVATE_KEY_ELEM ">\n");
            } else {
                // Written in UTC and turned back into local time by the loader. Qt::ISODate has
                // whole seconds, so milliseconds are lost on the way through the file.
                text += QStringLiteral("<" PRIVATE_KEY_ELEM " " GENERATED_TIME_ATTR "=\"%1\">\n")
                            .arg(escapeXml(key.generatedTime.toUTC().toString(Qt::ISODate)));
            }
            text += escapeXml(QString::fromLatin1(key.privateKey.toPem()));
            text += QStringLiteral("\n</" PRIVATE_KEY_ELEM ">\n");
        }
        text += QStringLiteral("</private-keys>\n");
    }
    if (!m_data->corrupted.isEmpty()) {
        text += QStringLiteral("<private-keys-corrupted>\n");
        for (const QString& entry : qAsConst(m_data->corrupted)) {
            // The loader collected this text with its entities decoded, so it is escaped again
            // here. The separate element name makes the next load keep it as damaged text without
            // trying it as a key.
            text += QStringLiteral("<" PRIVATE_KEY_CORRUPTED_ELEM ">") + escapeXml(entry)
                + QStringLiteral("</" PRIVATE_KEY_CORRUPTED_ELEM ">\n");
        }
        text += QStringLiteral("</private-keys-corrupted>\n");
    }
    return text + QStringLiteral("</keystore>");
}

bool KeyStore::save()
{
    QMutexLocker locker(&mutex());
    if (!liveData()) {
        return false;
    }
    // Only the account's own file is protected by this check; save(fileName) writes whatever is in
    // memory to the file it is given.
    if (m_data->failed) {
        l.error(this) << "bool KeyStore::save()"
                      << "The keystore file was not read, it is left as it is";
        return false;
    }
    return save(getFileName());
}

bool KeyStore::save(const QString& fileName)
{
    QMutexLocker locker(&mutex());
    if (!liveData()) {
        return false;
    }
    return writeOwnerOnly(fileName, toString().toUtf8());
}

bool KeyStore::exportTo(const QString& fileName)
{
    return save(fileName);
}

bool KeyStore::importFrom(const QString& fileName)
{
    QMutexLocker locker(&mutex());
    if (!liveData()) {
        return false;
    }
    QByteArray text;
    if (!FileUtils::readAll(fileName, &text)) {
        l.error(this) << "Cannot open file to import: " << fileName;
        return false;
    }
    return importText(text);
}

// The text is added to the existing keys, and true tells only that the result was saved: it may
// have held no new key.
bool KeyStore::importText(const QByteArray& text)
{
    QMutexLocker locker(&mutex());
    if (!liveData() || m_data->failed) {
        return false;
    }
    // Merged into a copy: the keys change only once the account's own file
    // (read afresh) and the imported text were both read.
    KeyStore merged;
    // The copy is not in the cache, so an early return below leaves the account's handles with the
    // keys they had.
    merged.m_data = QSharedPointer<KeyStoreData>::create(*m_data);
    const QString ownFile = getFileName();
    QByteArray own;
    if (!FileUtils::readAll(ownFile, &own)) {
        l.error(this) << "Cannot read keystore file: " << ownFile;
        return false;
    }
    bool wellFormed = true;
    merged.parseText(own, &wellFormed);
    if (!wellFormed && !keepDamagedCopy(ownFile)) {
        return false;
    }
    // No wellFormed flag is asked for here: from a text that breaks off, the keys before the break
    // are still taken. The count covers this text alone, not the account's own file.
    const int loaded = merged.parseText(text);
    l.info(this) << loaded << " key(s) has been loaded";
    // Assigned into the shared data instead of swapping the pointer, so other handles of the
    // account see the merged keys too.
    m_data->keys = merged.m_data->keys;
    m_data->corrupted = merged.m_data->corrupted;
    return save();
}

// Nothing is written to disk. The former phrase stays remembered, so keys protected with it can
// still be opened.
void KeyStore::changePassword(const QString& password)
{
    QMutexLocker locker(&mutex());
    if (!liveData()) {
        l.error(this) << "void KeyStore::changePassword(const QString &)"
                      << "Failed to change password";
        return;
    }
    m_data->password = password;
    rememberPassPhrase(password);
}

// A null keystore counts as success. The keys leave memory even when the file cannot be removed,
// and copies of damaged files stay; deleteKeysOf() covers those.
bool KeyStore::deleteKeys()
{
    QMutexLocker locker(&mutex());
    if (!liveData()) {
        return true;
    }
    // Must be fetched before clearData(), because the path is built from the user name in the
    // data.
    const QString fileName = getFileName();
    bool removed = true;
    if (QFile::exists(fileName)) {
        l.debug(this) << "removing " << fileName;
        removed = QFile::remove(fileName);
    }
    clearData();
    return removed;
}

bool KeyStore::deleteKeysOf(const QString& userName)
{
    QMutexLocker locker(&mutex());
    const QString name = normalizeUserName(userName);
    const auto cached = m_cache.find(name);
    if (cached != m_cache.end()) {
        // Other handles of the account read as null from now on.
        cached.value()->released = true;
        m_cache.erase(cached);
    }
    // Compared by name and not through the cache, since failed data is no longer cached but may
    // still be held here.
    if (m_instance.m_data && m_instance.m_data->userName == name) {
        m_instance.m_data.reset();
    }
    QDir dir(keysDir());
    const QString fileName = constructFileNamePrefix(name) + QLatin1String(kFileSuffix);
    // Matches the numbered copies as well. A prefix holds no dot, so a longer user name cannot
    // match by its beginning.
    const QString damaged = fileName + QLatin1String(kDamagedSuffix);
    bool removed = true;
    // Compared as text: an address may hold a name filter's wildcards.
    for (const QString& file : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (file != fileName && !file.startsWith(damaged)) {
            continue;
        }
        // A failure is noted and the loop goes on, so that the remaining files are still removed.
        if (!dir.remove(file)) {
            l.error(nullptr) << "Cannot remove keystore file " << dir.absoluteFilePath(file);
            removed = false;
        }
    }
    return removed;
}

KeyStore& KeyStore::clearData()
{
    QMutexLocker locker(&mutex());
    if (m_data) {
        const auto cached = m_cache.find(m_data->userName);
        if (cached != m_cache.end() && cached.value() == m_data) {
            m_cache.erase(cached);
        }
        // Other handles of the account read as null from now on.
        m_data->released = true;
    }
    m_data.reset();
    m_instance.m_data.reset();
    return *this;
}

// Only this handle lets go; unlike clearData(), the cache and other handles keep the keys.
void KeyStore::setNull()
{
    QMutexLocker locker(&mutex());
    m_data.reset();
}

// Any stored key may match, not just the newest. Keys in memory do not count once their file is
// gone: the answer is then false.
bool KeyStore::verifyPublicKey(QSslKey key)
{
    QMutexLocker locker(&mutex());
    const QDir dir(keysDir());
    if (!liveData()) {
        return false;
    }
    // The name is built here because getFileName() would create the missing file that the next
    // check looks for.
    const QString fileName = constructFileNamePrefix(m_data->userName) + QLatin1String(kFileSuffix);
    if (!dir.exists() || !dir.exists(fileName)) {
        // The next load of the account reads (and recreates) its file.
        const auto cached = m_cache.find(m_data->userName);
        if (cached != m_cache.end() && cached.value() == m_data) {
            m_cache.erase(cached);
        }
        return false;
    }
    for (const Key& stored : qAsConst(m_data->keys)) {
        // Asked first so that the keys are not converted to PEM for each comparison when tracing
        // is off.
        if (l.isTrace()) {
            l.trace(this) << "sslPublicKey in keyStore" << stored.publicKey.toPem();
            l.trace(this) << "sslPublicKey on server" << key.toPem();
        }
        if (stored.publicKey == key) {
            return true;
        }
    }
    return false;
}

// Besides building the path, creates the folder and an empty file when they are missing. The path
// is returned even if that fails, so callers learn of it from their own read or write. A null
// keystore gives an empty string.
QString KeyStore::getFileName()
{
    QMutexLocker locker(&mutex());
    if (!liveData()) {
        return QString();
    }
    QDir dir(keysDir());
    if (!dir.exists()
        && !(QDir().mkpath(QFileInfo(dir.absolutePath()).absolutePath())
            && FileUtils::makeOwnerOnlyDir(dir.absolutePath()))) {
        l.error(this) << "Cannot make KeysDir: " << dir.absolutePath();
    }
    const QString name = constructFileNamePrefix(m_data->userName) + QLatin1String(kFileSuffix);
    const QString path = dir.absoluteFilePath(name);
    if (!QFile::exists(path) && !FileUtils::makeOwnerOnlyFile(path)) {
        l.error(this) << "Cannot create file: " << path;
    }
    return path;
}
