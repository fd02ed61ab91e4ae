#pragma once

#include <atomic>

class DbManager;

// A compose window's lock on the stored message it was filled from (a reopened draft or Outbox
// message, or the source of a reply or forward): while the message is locked the sender leaves it
// alone. The windows holding one message share its lock, which goes when the last of them lets go;
// a lock the sender took is never a window's. A window's lock is taken and let go on the store
// writer's thread, in the order of the window's other writes; holds() may be asked on any thread.
class MessageLock
{
public:
    MessageLock() = default;
    // Lets go of the hold without touching the database (which may be gone by then): only
    // release() unlocks the stored row.
    ~MessageLock();
    MessageLock(const MessageLock&) = delete;
    MessageLock& operator=(const MessageLock&) = delete;

    // Locks the message for this window on `db`, or joins the windows that hold it. False when the
    // sender holds it (being sent) or it could not be locked; `ok` false only when the database failed.
    bool take(DbManager& db, int emailId, bool* ok = nullptr);
    // Lets go of the lock on `db`; the stored row is unlocked when this was the last hold.
    void release(DbManager& db);
    bool holds() const { return m_emailId > 0; }

private:
    // Drops this window's hold; true when it was the last one.
    bool letGo();

    std::atomic<int> m_emailId { 0 };
};
