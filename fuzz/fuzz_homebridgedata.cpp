// Home-bridge descriptions from the registry: read, then written back and read again.
#include "fuzzsupport.h"
#include "share/homebridgedata.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool ok = false;
    const HomeBridgeData parsed = HomeBridgeData::fromJson(QString::fromUtf8(FuzzSupport::bytes(data, size)), &ok);
    if (ok) {
        bool again = false;
        HomeBridgeData::fromJson(QString::fromUtf8(parsed.json()), &again);
        if (!again) {
            std::abort();
        }
    }
    return 0;
}
