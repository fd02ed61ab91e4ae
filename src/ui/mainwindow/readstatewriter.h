#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

// Marks messages read or unread off the window's thread, one change after another in the order
// asked, on a connection of its own kept while it lives. A receiver's store transaction or a
// folder-wide change can hold the file for a while; the window goes on meanwhile, showing the
// new state at once, and hears the outcome from written().
class ReadStateWriter : public QObject
{
    Q_OBJECT

public:
    explicit ReadStateWriter(QObject* parent = nullptr);
    // Finishes the changes asked, then stops.
    ~ReadStateWriter() override;
    ReadStateWriter(const ReadStateWriter&) = delete;
    ReadStateWriter& operator=(const ReadStateWriter&) = delete;

    // The messages and the rest of their conversations. `ticket` comes back with the outcome.
    void write(int ticket, const QList<int>& emailIds, bool read);

signals:
    // On the thread of this object; `reason` holds the database's words for a refusal.
    void written(int ticket, bool ok, const QString& reason);

private:
    QThread m_thread;
    QObject* m_worker = nullptr;
};
