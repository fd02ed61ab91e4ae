// Recipient entries as the address lines, a reply's recipients and the headers of a stored message
// read them (RecipientReader): received headers become a reply's recipients. Checked on every
// input: each entry stands where it says, in order; every address the client would send to is
// written back (entryText) as an entry that reads as the same name and address, as typed and as
// stored; and time is linear in the text (FuzzSupport::checkLinear).
#include "fuzzsupport.h"
#include "share/tools/recipientreader.h"

namespace {
// Thread CPU time that no run's cost is judged below: constant costs and noise.
constexpr qint64 kTimeSlackNs = 2 * 1000 * 1000;

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "recipientreader oracle: %s\n", what);
    std::abort();
}

bool sameEntry(const RecipientReader::Entry& entry, const QString& name, const QString& address)
{
    return entry.wellFormed && entry.name == name && entry.address == address;
}

qint64 readAll(const QByteArray& input)
{
    const QString line = QString::fromUtf8(input);
    const qint64 start = FuzzSupport::threadCpuNs();
    const QList<RecipientReader::Entry> entries = RecipientReader::read(line);
    RecipientReader::readEntry(line);
    RecipientReader::readStored(line);
    const qint64 cpu = FuzzSupport::threadCpuNs() - start;
    int after = 0;
    for (const RecipientReader::Entry& entry : entries) {
        if (entry.position < after || entry.length <= 0 || entry.position + entry.length > line.size()
            || entry.text != line.mid(entry.position, entry.length)) {
            finding("an entry stands elsewhere than it says");
        }
        after = entry.position + entry.length;
        // A name in its quotes as a whole is written as it stands (how earlier versions kept it).
        const bool quotedWhole = entry.name.size() >= 2 && entry.name.startsWith(QLatin1Char('"'))
            && entry.name.endsWith(QLatin1Char('"'));
        if (!entry.isAddress() || quotedWhole) {
            continue;
        }
        const QString written = RecipientReader::entryText(entry.name, entry.address);
        const QList<RecipientReader::Entry> back = RecipientReader::read(written);
        if (back.size() != 1 || !sameEntry(back.first(), entry.name, entry.address)) {
            finding("a written entry reads back as another");
        }
        if (!sameEntry(RecipientReader::readStored(written), entry.name, entry.address)) {
            finding("a written entry reads back as another when stored");
        }
    }
    return cpu;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    FuzzSupport::checkLinear(input, readAll(input), readAll, kTimeSlackNs);
    return 0;
}
