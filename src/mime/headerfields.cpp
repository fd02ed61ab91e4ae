/*
 * Cuts the block at CR LF and gathers one field at a time: its value grows with continuation lines
 * until another kind of line or the end of the block stores it.
 */
#include "mime/headerfields.h"

#include <cstring>

HeaderFields::HeaderFields(const QByteArray& block)
{
    QByteArray name;
    QByteArray value;
    bool open = false; // a field is being read
    const auto take = [&]() {
        if (open && !m_values.contains(name)) {
            m_values.insert(name, value.trimmed());
        }
        open = false;
    };
    int start = 0;
    while (start < block.size()) {
        int end = block.indexOf("\r\n", start);
        if (end < 0) {
            end = block.size();
        }
        const char* line = block.constData() + start;
        const int length = end - start;
        if (length > 0 && (line[0] == ' ' || line[0] == '\t')) {
            if (open) {
                value.append(line, length);
            }
        } else {
            // A line without a colon ends the open field too, so a blank-led line after it is
            // dropped instead of being joined to the earlier field.
            take();
            const char* colon = static_cast<const char*>(std::memchr(line, ':', size_t(length)));
            if (colon) {
                name = QByteArray(line, int(colon - line)).trimmed().toLower();
                value = QByteArray(colon + 1, length - int(colon - line) - 1);
                open = true;
            }
        }
        start = end + 2;
    }
    take();
}
