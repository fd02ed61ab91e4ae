#pragma once

#include <QDateTime>
#include <QSslKey>

// One RSA key pair of an account with the time it was made.
class Key
{
public:
    Key() = default;
    Key(const QDateTime& time, const QSslKey& privateKey, const QSslKey& publicKey)
        : generatedTime(time)
        , privateKey(privateKey)
        , publicKey(publicKey)
    { }

    // One pair is one private key; time and public half are not compared.
    bool operator==(const Key& other) const { return privateKey == other.privateKey; }

    QDateTime generatedTime;
    QSslKey privateKey;
    QSslKey publicKey;
};
