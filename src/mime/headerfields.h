#pragma once

#include <QByteArray>
#include <QHash>

// The fields of a message's own header block (lines ended by CR LF, as MimeSplitter keeps them),
// read in one pass: a line that starts with a blank continues the field before it (unfolding
// removes only the line break), a line without a colon is no field, names are compared without
// regard to case and the first field of a name counts; values are trimmed.
class HeaderFields
{
public:
    explicit HeaderFields(const QByteArray& block);

    bool has(const char* name) const { return m_values.contains(QByteArray(name).toLower()); }
    // The value, empty when the field is missing.
    QByteArray value(const char* name) const { return m_values.value(QByteArray(name).toLower()); }

private:
    QHash<QByteArray, QByteArray> m_values; // by lower-case name
};
