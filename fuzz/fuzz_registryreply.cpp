// Registry replies: the key=value fields, the user key, the IP and the relay list.
#include "fuzzsupport.h"
#include "share/registry/registryreplyparser.h"

using namespace BrevantMail;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte picks the request type the reply answers.
    const unsigned int requestType = data[0] % 32;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    RegistryReplyParser::parse(requestType, text);
    RegistryReplyParser::getDomainUserKey(text);
    RegistryReplyParser::getDomainInfo(text);
    RegistryReplyParser::getIP(text);
    QList<RelayParameters> relays;
    RegistryReplyParser::createRelayList(text, &relays);
    return 0;
}
