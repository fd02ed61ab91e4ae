#pragma once

#include <QDateTime>

// Base of the stored records: the row id, 0 while a record is not stored or was not found.
class Record
{
public:
    explicit Record(int id = 0)
        : m_id(id)
    { }

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    bool isValid() const { return m_id != 0; }

private:
    int m_id;
};

// Dates are stored as UTC clock times: the value read back keeps its clock
// time and is marked as UTC, whatever time spec the driver gave it.
QDateTime setUtcTimeSpec(QDateTime dateTime);
