#pragma once

#include <QString>

// The single row of app_settings (it has no id). The re-key marks of the same
// row are handled by DbManager directly.
class ApplicationSettings
{
public:
    static const QString m_selectQuery;
    static const QString m_insertDefaultQuery;
    static const QString m_updateQuery;

    ApplicationSettings() = default;
    ApplicationSettings(int checkInboxTime, int checkOutboxTime, bool remoteContentAllowed);

    int checkInboxTime() const { return m_checkInboxTime; }
    void setCheckInboxTime(int seconds) { m_checkInboxTime = seconds; }
    int checkOutboxTime() const { return m_checkOutboxTime; }
    void setCheckOutboxTime(int seconds) { m_checkOutboxTime = seconds; }
    bool isRemoteContentAllowed() const { return m_remoteContentAllowed; }
    void setRemoteContentState(bool allowed) { m_remoteContentAllowed = allowed; }

private:
    int m_checkInboxTime = 0;
    int m_checkOutboxTime = 0;
    bool m_remoteContentAllowed = false;
};
