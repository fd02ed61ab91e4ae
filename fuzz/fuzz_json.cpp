// The JSON reader: anything it accepts, the writer writes and the reader reads again.
#include "fuzzsupport.h"
#include "share/3rdparty/json.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool ok = false;
    // The size is passed because the input has no closing NUL; malformed UTF-8 turns into
    // replacement characters before the reader sees it.
    const QVariant value = Json::parse(QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)), ok);
    if (ok) {
        bool written = false;
        const QByteArray text = Json::serialize(value, written);
        // A value the writer reports as not written ends the run without an abort.
        if (written) {
            bool again = false;
            // Only acceptance is tested: the value read back is dropped, not compared with the
            // first.
            Json::parse(QString::fromUtf8(text.constData(), text.size()), again);
            if (!again) {
                std::abort();
            }
        }
    }
    return 0;
}
