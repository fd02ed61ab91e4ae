#pragma once

#include <QCompleter>
#include <QStringList>

class QStringListModel;

// The completer of one address line: keeps every address-book entry and, on each key
// press, lists those in which the typed word starts a word, plus guesses of popular
// mail domains once the word holds an "@".
class CustomCompleter : public QCompleter
{
    Q_OBJECT

public:
    CustomCompleter(const QStringList& entries, QObject* parent);

    // Filters the entries by the word, adds the domain guesses, fills the model and
    // opens the popup (closes it when nothing is left).
    void update(QString word);

    // One entry per e-mail address of every contact that has a home address, written with
    // the contact's name, then the names of the groups that have members. `ok` false (and an
    // empty list) when the contacts or the groups cannot be read.
    static QStringList addressBookEntries(bool* ok = nullptr);

private:
    const QStringList m_entries;
    QStringListModel* m_model;
};
