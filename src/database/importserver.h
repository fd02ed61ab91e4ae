#pragma once

#include "database/record.h"

#include <QString>

// A remembered POP3 host of the message importer (import_servers).
class ImportServer : public Record
{
public:
    static const QString m_selectQuery;
    static const QString m_insertQuery;

    ImportServer();
    explicit ImportServer(const QString& host);
    ImportServer(int id, const QString& host);

    QString host() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }

private:
    QString m_host;
};
