// The log level file (log.cfg).
#include "fuzzsupport.h"
#include "share/tools/log/logconfigure.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzSupport::writeScratchFile(QStringLiteral("log.cfg"), FuzzSupport::bytes(data, size));
    Log::configure(path.toStdString());
    return 0;
}
