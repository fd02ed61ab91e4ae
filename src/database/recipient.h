#pragma once

#include "database/record.h"

#include <QString>

// A recipient of an account. Its table was dropped by an early schema
// update, so every operation on it fails.
class Recipient : public Record
{
public:
    static const QString m_selectByProfileQuery;
    static const QString m_selectByIdQuery;
    static const QString m_updateQuery;
    static const QString m_insertQuery;
    static const QString m_deleteQuery;
    static const QString m_deleteByProfileQuery;

    Recipient();
    Recipient(int profileId, const QString& name, const QString& address);
    Recipient(int id, int profileId, const QString& name, const QString& address);

    int profileId() const { return m_profileId; }
    void setProfileId(int profileId) { m_profileId = profileId; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString address() const { return m_address; }
    void setAddress(const QString& address) { m_address = address; }

private:
    int m_profileId = 0;
    QString m_name;
    QString m_address;
};
