// The table of known server ids a UIDL listing is looked up in (ServerIdSet): the ids a server
// lists are its bytes. Input: the known ids, one per line (UTF-8, as stored), then an empty line,
// then the listed ids, one per line (the server's bytes). Every listed id must be found exactly
// when the known ids hold it read as Latin-1 (a NUL included), letter case included, and at the
// first place that holds it.
#include "fuzzsupport.h"
#include "protocols/serveridset.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const int split = input.indexOf("\n\n");
    const QByteArray known = split < 0 ? input : input.left(split);
    const QByteArray listed = split < 0 ? QByteArray() : input.mid(split + 2);
    QStringList ids;
    for (const QByteArray& line : known.split('\n')) {
        ids << QString::fromUtf8(line);
    }
    const ServerIdSet set(ids);
    // The known ids themselves, as a server would send those that are Latin-1, and the listing.
    QList<QByteArray> asked = listed.split('\n');
    for (const QString& id : ids) {
        asked << id.toLatin1();
    }
    for (const QByteArray& id : asked) {
        const int index = set.indexOf(id.constData(), id.size());
        if (index != ids.indexOf(QString::fromLatin1(id.constData(), id.size()))
            || set.contains(id.constData(), id.size()) != (index >= 0)) {
            std::fprintf(stderr, "serveridset oracle: a listed id found where the known ids say otherwise\n");
            std::abort();
        }
    }
    return 0;
}
