/*
 * Turns the parser's events into keys: text gathers in m_text between tags, and the closing tag
 * decides what becomes of it. Readable keys go to the store through addKey(), and unreadable ones
 * are collected for the caller to fetch after parsing.
 */
#include "keystoreloader.h"

#include "keystore.h"
#include "keystoreconstants.h"
#include "rsakeys.h"
#include "share/tools/log/logger.h"

QT_WARNING_DISABLE_DEPRECATED

static Log::Logger l("KeyStoreLoader");

namespace {
const int kReservedText = 5000;
}

KeyStoreLoader::KeyStoreLoader(KeyStore* store)
    : m_store(store)
{
    m_text.reserve(kReservedText);
}

KeyStoreLoader::~KeyStoreLoader() = default;

bool KeyStoreLoader::startDocument()
{
    m_keysLoaded = 0;
    return true;
}

bool KeyStoreLoader::startElement(const QString& /*namespaceURI*/, const QString& /*localName*/, const QString& qName,
    const QXmlAttributes& attributes)
{
    m_text.clear();
    if (qName == QLatin1String(PRIVATE_KEY_ELEM)) {
        // Starts afresh so that an undated key does not inherit the time of the one before.
        m_key = Key();
        const int index = attributes.index(QLatin1String(GENERATED_TIME_ATTR));
        if (index >= 0) {
            m_key.generatedTime = QDateTime::fromString(attributes.value(index), Qt::ISODate).toLocalTime();
        }
    }
    return true;
}

// The parser may deliver one element's text in several pieces, so they are joined.
bool KeyStoreLoader::characters(const QString& text)
{
    m_text.append(text);
    return true;
}

bool KeyStoreLoader::endElement(const QString& /*namespaceURI*/, const QString& /*localName*/, const QString& qName)
{
    if (qName == QLatin1String(PRIVATE_KEY_ELEM)) {
        finishPrivateKey();
    } else if (qName == QLatin1String(PRIVATE_KEY_CORRUPTED_ELEM) && !m_text.isEmpty()) {
        m_corruptedKeys.append(m_text);
    }
    m_text.clear();
    return true;
}

// A key that cannot be read does not stop the parsing; its text is kept and the next element
// follows.
void KeyStoreLoader::finishPrivateKey()
{
    const QByteArray pem = m_text.trimmed().toLatin1();
    QStringList passPhrases = KeyStore::passPhrases();
    if (passPhrases.isEmpty()) {
        // With no phrase remembered, the loop must still run once to read unprotected keys.
        passPhrases.append(QString());
    }
    QSslKey privateKey;
    for (const QString& passPhrase : passPhrases) {
        privateKey = QSslKey(pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, passPhrase.toUtf8());
        if (!privateKey.isNull()) {
            break;
        }
    }
    if (privateKey.isNull()) {
        l.warn(this) << "Failed to load the key";
        if (!m_text.isEmpty()) {
            m_corruptedKeys.append(m_text);
        }
        return;
    }
    m_key.privateKey = privateKey;
    m_key.publicKey = RsaKeys::publicKeyOf(privateKey);
    if (m_key.publicKey.isNull()) {
        l.error(this) << "Failed to compute public key out of private key";
        l.error(this) << "generatedTime=" << m_key.generatedTime.toString(Qt::ISODate);
        // Kept as a damaged entry, so the next save does not drop its text.
        m_corruptedKeys.append(m_text);
        return;
    }
    // A key the store already has is neither counted nor treated as damaged.
    if (m_store->addKey(m_key)) {
        ++m_keysLoaded;
    }
}
