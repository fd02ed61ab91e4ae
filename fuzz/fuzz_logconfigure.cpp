// The log level file (log.cfg).
#include "fuzzsupport.h"
#include "share/tools/log/logconfigure.h"

// QtGui loaded as in the client: it registers the value types whose stream decoding crashed.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::guiApplication(argc, argv);
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzSupport::writeScratchFile(QStringLiteral("log.cfg"), FuzzSupport::bytes(data, size));
    Log::configure(path.toStdString());
    return 0;
}
