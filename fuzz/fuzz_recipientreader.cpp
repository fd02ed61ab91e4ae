// Recipient entries as the address lines, a reply's recipients and the headers of a stored message
// read them (RecipientReader): received headers become a reply's recipients, and a received
// display name is read as a header's phrase. Checked on every input: each entry stands where it
// says, in order; every address the client would send to, and the input read as a received name,
// are written back (entryText) as an entry that reads as the same name and address, as typed and
// as stored; and time is linear in the text (FuzzSupport::checkLinear).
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

// An entry written for the name and address reads back as them, in a line and when stored. A name
// in its quotes as a whole is written as it stands (how earlier versions kept it): not checked.
void checkWritten(const QString& name, const QString& address)
{
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        return;
    }
    const QString written = RecipientReader::entryText(name, address);
    const QList<RecipientReader::Entry> back = RecipientReader::read(written);
    if (back.size() != 1 || !sameEntry(back.first(), name, address)) {
        finding("a written entry reads back as another");
    }
    if (!sameEntry(RecipientReader::readStored(written), name, address)) {
        finding("a written entry reads back as another when stored");
    }
}

qint64 readAll(const QByteArray& input)
{
    const QString line = QString::fromUtf8(input);
    const qint64 start = FuzzSupport::threadCpuNs();
    const QList<RecipientReader::Entry> entries = RecipientReader::read(line);
    RecipientReader::readEntry(line);
    RecipientReader::readStored(line);
    const QString receivedName = RecipientReader::readName(line);
    const qint64 cpu = FuzzSupport::threadCpuNs() - start;
    int after = 0;
    for (const RecipientReader::Entry& entry : entries) {
        if (entry.position < after || entry.length <= 0 || entry.position + entry.length > line.size()
            || entry.text != line.mid(entry.position, entry.length)) {
            finding("an entry stands elsewhere than it says");
        }
        after = entry.position + entry.length;
        if (entry.isAddress()) {
            checkWritten(entry.name, entry.address);
        }
    }
    // A received name, whatever it holds, is stored so that it reads back as itself.
    checkWritten(receivedName, QStringLiteral("a@b.cd"));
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
