#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// Saves the changes of settings files (SettingsFile) on a thread of its own, so that no window
// waits for a file's syncs. Changes of one file that wait together are saved in one go. A file
// once handed is read here, through SettingsFile, with its changes saved or not: no reader waits
// for its save.
//
// Each SettingsWriter object is a hold on the one writer thread of the process: the first starts
// it; the last to go saves what waits, stops it and joins it (the main window holds one for its
// whole life, so a Quit or an ending signal, which end with the window, leave every change in its
// file). Held and let go on one thread.
class SettingsWriter
{
public:
    SettingsWriter();
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    using Changes = QList<QPair<QString, QVariant>>;
    // Hands the changes of the file to the writer; false, and nothing kept, when none runs.
    static bool hand(const QString& path, const Changes& changes);
    // Whether the file's values are held here (it was handed this run): then `value` is the key's,
    // invalid when the file has no such key.
    static bool held(const QString& path, const QString& key, QVariant* value);
    // Returns once what was handed before is saved (or failed to be, which is logged).
    static void flush();
};
