// The text of received HTML (HtmlText::plainText, the text of a message without a text part).
// Checked on every input: the text is never longer than the HTML and holds no NUL, and time is
// linear in the HTML (FuzzSupport::checkLinear).
#include "fuzzsupport.h"
#include "mime/htmltext.h"

namespace {
// Thread CPU time that no run's cost is judged below: constant costs and noise.
constexpr qint64 kTimeSlackNs = 2 * 1000 * 1000;

qint64 convert(const QByteArray& input)
{
    const QString html = QString::fromUtf8(input);
    const qint64 start = FuzzSupport::threadCpuNs();
    const QString text = HtmlText::plainText(html);
    const qint64 cpu = FuzzSupport::threadCpuNs() - start;
    if (text.size() > html.size() || text.contains(QChar(0))) {
        std::fprintf(stderr, "htmltext oracle: a text longer than its HTML, or with a NUL\n");
        std::abort();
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
    FuzzSupport::checkLinear(input, convert(input), convert, kTimeSlackNs);
    return 0;
}
