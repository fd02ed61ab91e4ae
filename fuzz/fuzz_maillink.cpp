// A mail link of a received message, as a new letter takes it: no value holds a line break but the
// text's own "\n" (no header of the letter ever comes from one), the text holds no other control
// character than the tab, and no address line has an empty entry.
#include "fuzzsupport.h"
#include "ui/common/maillink.h"

#include <QStringList>
#include <QUrl>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

namespace {
bool breaksOrControls(const QString& text, bool lines)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (lines && (u == '\n' || u == '\t')) {
            continue;
        }
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029) {
            return true;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes as the link's href after the scheme, as a web view hands it over.
    const QUrl url = QUrl::fromEncoded("mailto:" + FuzzSupport::bytes(data, size));
    const MailLink link = MailLink::fromUrl(url);
    for (const QString& line : { link.to, link.cc, link.bcc }) {
        if (breaksOrControls(line, false)) {
            std::abort();
        }
        if (!line.isEmpty()) {
            for (const QString& entry : line.split(QStringLiteral(", "))) {
                if (entry.trimmed().isEmpty()) {
                    std::abort();
                }
            }
        }
    }
    if (breaksOrControls(link.subject, false) || breaksOrControls(link.body, true)) {
        std::abort();
    }
    return 0;
}
