/*
 * Keeps one account's removal settings in memory, beside the named-parameter SQL that stores them.
 * The setters change only the object, so a change reaches the table once the update or insert is
 * run with its values.
 */
#pragma once

#include "database/record.h"

#include <QString>

// Per-account removal of received messages from the server (other_settings).
class OtherSettings : public Record
{
public:
    static const QString m_selectQuery;
    static const QString m_insertQuery;
    static const QString m_updateQuery;
    static const QString m_deleteQuery;

    OtherSettings();
    OtherSettings(int profileId, bool deleteAfterActive, int deleteAfterDays, bool deleteTrashedActive);
    OtherSettings(int id, int profileId, bool deleteAfterActive, int deleteAfterDays, bool deleteTrashedActive);

    int profileId() const { return m_profileId; }
    void setProfileId(int profileId) { m_profileId = profileId; }
    bool isDeleteAfterActive() const { return m_deleteAfterActive; }
    void setDeleteAfterActive(bool active) { m_deleteAfterActive = active; }
    int deleteAfterDays() const { return m_deleteAfterDays; }
    void setDeleteAfterDays(int days) { m_deleteAfterDays = days; }
    bool isDeleteTrashedActive() const { return m_deleteTrashedActive; }
    void setDeleteTrashedActive(bool active) { m_deleteTrashedActive = active; }

private:
    int m_profileId = 0;
    bool m_deleteAfterActive = false;
    // The days are held apart from the switch, so turning m_deleteAfterActive off and on again
    // keeps the number. A default record has 14 days with removal off.
    int m_deleteAfterDays = 14;
    bool m_deleteTrashedActive = false;
};
