/*
 * Builds the records of import hosts, with id 0 when the caller gives none, and holds their SQL.
 */
#include "database/importserver.h"

// The space at the end lets a clause be appended directly.
const QString ImportServer::m_selectQuery = QStringLiteral("SELECT id, host FROM import_servers ");
const QString ImportServer::m_insertQuery = QStringLiteral("INSERT INTO import_servers(host) VALUES (:host)");

ImportServer::ImportServer()
    : Record(0)
{ }

ImportServer::ImportServer(const QString& host)
    : ImportServer(0, host)
{ }

ImportServer::ImportServer(int id, const QString& host)
    : Record(id)
    , m_host(host)
{ }
