#pragma once

// A compose window's lock on the stored message it was filled from (a reopened draft or Outbox
// message, or the source of a reply or forward): while the message is locked the sender leaves it
// alone. The windows holding one message share its lock, which goes when the last of them lets go;
// a lock the sender took is never a window's. Windows live on the window's thread only.
class MessageLock
{
public:
    MessageLock() = default;
    // Lets go of the hold without touching the database (which may be gone by then): only
    // release() unlocks the stored row.
    ~MessageLock();
    MessageLock(const MessageLock&) = delete;
    MessageLock& operator=(const MessageLock&) = delete;

    // Locks the message for this window, or joins the windows that hold it. False when the sender
    // holds it (being sent) or it could not be locked; `ok` false only when the database failed.
    bool take(int emailId, bool* ok = nullptr);
    void release();
    bool holds() const { return m_emailId > 0; }

private:
    // Drops this window's hold; true when it was the last one.
    bool letGo();

    int m_emailId = 0;
};
