// Received HTML through the sanitiser: what it writes must come out of a second pass unchanged
// (the view parses exactly what was checked) and hold none of the dropped elements outside the
// raw text of a kept style sheet.
#include "fuzzsupport.h"
#include "ui/common/htmlsanitizer.h"

#include <QRegularExpression>
#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QStringList kDropped = {
        QStringLiteral("<script"), QStringLiteral("<iframe"), QStringLiteral("<frame"),
        QStringLiteral("<object"), QStringLiteral("<embed"), QStringLiteral("<applet"),
        QStringLiteral("<svg"), QStringLiteral("<math"), QStringLiteral("<base"),
        QStringLiteral("<meta"), QStringLiteral("<link"), QStringLiteral("<form"),
        QStringLiteral("<noscript"), QStringLiteral("<template"),
    };
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString once = HtmlSanitizer::sanitize(input);
    if (HtmlSanitizer::sanitize(once) != once) {
        std::abort();
    }
    QString lower = once.toLower();
    for (int start = lower.indexOf(QLatin1String("<style")); start >= 0;
         start = lower.indexOf(QLatin1String("<style"), start + 1)) {
        // A style sheet ends only at "</style" followed by a space, "/" or ">".
        static const QRegularExpression kEnd(QStringLiteral("</style[\\t\\n\\f\\r />]"));
        const int end = lower.indexOf(kEnd, start);
        lower.remove(start, (end < 0 ? lower.size() : end) - start);
    }
    for (const QString& tag : kDropped) {
        if (lower.contains(tag)) {
            std::abort();
        }
    }
    const QString escaped = HtmlSanitizer::escape(input);
    for (const QChar c : { QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('"'), QLatin1Char('\'') }) {
        if (escaped.contains(c)) {
            std::abort();
        }
    }
    return 0;
}
