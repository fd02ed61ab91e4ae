#pragma once

#include <QString>

// Stored files an open window may still copy from: the attachments and body images of the message
// a compose window was filled from. Whatever deletes stored files (a save that replaces them, the
// main window's delete, the cleaner) removes them through remove(): a held file stays on disk until
// its last holder lets go, and goes then. Any thread.
class HeldFiles
{
public:
    static void hold(const QString& path);
    // Lets go of one hold; the file goes if it was removed while held and this was the last hold.
    static void release(const QString& path);
    // Removes the file now, or once its last holder lets go. False when it is there and could not
    // be removed.
    static bool remove(const QString& path);
    // Removes the file now unless it is held, when it stays as it is. False when it is there, not
    // held, and could not be removed.
    static bool removeUnlessHeld(const QString& path);
};
