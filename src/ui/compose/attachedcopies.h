#pragma once

#include <QSet>
#include <QString>

// The compose window's own copies of the files attached to its letter, made in the stored-file
// tree (encrypted as every stored file) when a file is attached: from then on the letter holds
// the file whatever becomes of the original, at any end of the process too. A store copies from
// them into the files of its message; they go when their row is taken off the list or the window
// goes. A kill leaves them to the start's sweep of files no row names.
class AttachedCopies
{
public:
    AttachedCopies() = default;
    ~AttachedCopies();
    AttachedCopies(const AttachedCopies&) = delete;
    AttachedCopies& operator=(const AttachedCopies&) = delete;

    // A copy of the file; empty when it is not a file that can be read (or the copy failed).
    QString add(const QString& source);
    void remove(const QString& copy);

private:
    QSet<QString> m_copies;
};
