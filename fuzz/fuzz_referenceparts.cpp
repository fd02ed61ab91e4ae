// The parts a received message's References text is looked up by: a reference of the "<...>" form
// (no other "<" or ">" in it) is in the text, as a LIKE test ignoring ASCII case finds it, exactly
// when it is one of the text's parts. A list of messages finds each one's relatives through these
// parts alone, so a text where the two differ would lose or invent relatives.
#include "database/conversationlists.h"
#include "fuzzsupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first line names the reference, the rest is the References text.
    const QString input = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const int newline = input.indexOf(QLatin1Char('\n'));
    QString inner = newline < 0 ? QString() : input.left(newline);
    inner.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    const QString reference = QLatin1Char('<') + inner + QLatin1Char('>');
    const QString text = newline < 0 ? input : input.mid(newline + 1);

    const QString lowered = ConversationLists::asciiLower(reference);
    const QStringList parts = ConversationLists::referenceParts(text);
    if (ConversationLists::asciiLower(text).contains(lowered) != parts.contains(lowered)) {
        std::abort();
    }
    for (const QString& part : parts) {
        if (!part.startsWith(QLatin1Char('<')) || !part.endsWith(QLatin1Char('>')) || part.count(QLatin1Char('<')) != 1
            || part.count(QLatin1Char('>')) != 1) {
            std::abort();
        }
    }
    return 0;
}
