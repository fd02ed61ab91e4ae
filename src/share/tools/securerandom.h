#pragma once

#include <QByteArray>
#include <QString>

namespace BrevantMail {

// Random bytes for keys, seeds and message keys. A generator failure is reported, never
// replaced by predictable bytes: the result is then empty and *ok false.
class SecureRandom
{
public:
    static QByteArray getSecureRandomData(int n, bool* ok = nullptr);
    static QByteArray getRandomData(int n, bool* ok = nullptr);
    static void secureInitOpensslRand();
    static void secureInitQrand();
    static QString generateRandomString(const char* alphabet, int n);
};

} // namespace BrevantMail
