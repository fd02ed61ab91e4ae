/*
 * Holds the SQL that creates, reads and writes the application's one settings row, and the
 * constructor for its values.
 */
#include "database/applicationsettings.h"

const QString ApplicationSettings::m_selectQuery
    = QStringLiteral("SELECT check_inbox_time, check_outbox_time, is_remote_content_allowed FROM app_settings");
// Both checks start at 300 seconds (five minutes), with remote content off.
const QString ApplicationSettings::m_insertDefaultQuery = QStringLiteral(
    "INSERT INTO app_settings(check_inbox_time, check_outbox_time, is_remote_content_allowed) VALUES (300, 300, 0)");
// No WHERE clause is needed for a single row; columns not named here keep their values.
const QString ApplicationSettings::m_updateQuery
    = QStringLiteral("UPDATE app_settings SET check_inbox_time = :check_inbox_time, check_outbox_time = "
                     ":check_outbox_time, is_remote_content_allowed = :is_remote_content_allowed");

ApplicationSettings::ApplicationSettings(int checkInboxTime, int checkOutboxTime, bool remoteContentAllowed)
    : m_checkInboxTime(checkInboxTime)
    , m_checkOutboxTime(checkOutboxTime)
    , m_remoteContentAllowed(remoteContentAllowed)
{ }
