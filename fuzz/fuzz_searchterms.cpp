// The search index's terms of a received message's text, and the look-up of a typed search
// text: neither may crash, and a row's terms are non-empty words without blanks (or none at all
// for a text above the index's bounds).
#include "database/searchterms.h"
#include "fuzzsupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = FuzzSupport::bytes(data, size);
    const QByteArray terms = SearchTerms::rowTerms({text});
    for (const QByteArray& term : terms.split(' ')) {
        if (!terms.isEmpty() && (term.isEmpty() || term.contains('\t') || term.contains('\n'))) {
            std::abort();
        }
    }
    SearchTerms::matchExpression(QString::fromUtf8(text));
    return 0;
}
