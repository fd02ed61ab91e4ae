// Header words and the transfer decoders, on header values and bodies as received.
#include "fuzzsupport.h"
#include "mime/headerwords.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    decodeData(input);
    decodeBase64(input);
    decodeQuotedPrintable(input);
    unescapeParameterValue(input);
    // "charset?encoding?text", as inside one encoded word.
    const QList<QByteArray> parts = input.split('?');
    if (parts.size() >= 3) {
        decodeData(parts.at(2), parts.at(1), parts.at(0));
        decodeData(parts.at(0).constData(), parts.at(2));
    }
    return 0;
}
