#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QStringList>

// The messages an import could not bring in, each with its cause, and the one text that tells
// the user how many, why and what to do. An import with any of them does not end as a success.
// A message is named by what identifies it in the import (its server id, its file).
class ImportFailures
{
    Q_DECLARE_TR_FUNCTIONS(ImportFailures)

public:
    // The local database did not take it: the cause is the database's own reason for the last
    // statement it refused on this thread.
    void notStored(const QString& message) { notStored(QStringList { message }); }
    void notStored(const QStringList& messages);
    // Its file could not be read, or its parts (attachments) could not be written.
    void notRead(const QString& message);
    // It failed for `cause`, a sentence.
    void add(const QString& message, const QString& cause);
    // It was imported after all.
    void remove(const QString& message) { m_causes.remove(message); }

    int count() const { return m_causes.size(); }
    // Empty when nothing failed.
    QString text() const;

private:
    QMap<QString, QString> m_causes;
    QStringList m_order; // the causes in the order first seen
};
