#pragma once

#include "testfiles.h"

#include "share/keystore/key.h"
#include "share/keystore/rsakeys.h"

#include <QDir>
#include <QFile>
#include <QList>

// Small RSA pairs made once per test process: enough for the file format and fast.
inline const QList<RsaKeys::Pair>& testPairs()
{
    static const QList<RsaKeys::Pair> pairs = [] {
        QList<RsaKeys::Pair> made;
        for (int i = 0; i < 4; ++i) {
            made.append(RsaKeys::generate(1024));
        }
        return made;
    }();
    return pairs;
}

inline Key testKey(int index, const QDateTime& time)
{
    const RsaKeys::Pair& pair = testPairs().at(index);
    return Key(time, pair.privateKey, pair.publicKey);
}
