#pragma once

#include "key.h"

#include <QStringList>
#include <QtGlobal>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

class KeyStore;

// Streaming reader of a keystore file: adds every readable private key to the
// store and collects the texts of those that cannot be read.
class KeyStoreLoader : public QXmlDefaultHandler
{
public:
    explicit KeyStoreLoader(KeyStore* store);
    ~KeyStoreLoader() override;

    bool startDocument() override;
    bool startElement(const QString& namespaceURI, const QString& localName, const QString& qName,
        const QXmlAttributes& attributes) override;
    bool endElement(const QString& namespaceURI, const QString& localName, const QString& qName) override;
    bool characters(const QString& text) override;

    QStringList corruptedKeys() const { return m_corruptedKeys; }
    int keysLoaded() { return m_keysLoaded; }

private:
    void finishPrivateKey();

    KeyStore* m_store;
    QString m_text;
    Key m_key;
    QStringList m_corruptedKeys;
    int m_keysLoaded = 0;
};
QT_WARNING_POP
