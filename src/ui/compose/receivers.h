#pragma once

#include "database/address.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The recipients of the compose window's three lines, each entry with the kind of line it came
// from (every occurrence kept, in the order typed), sorted into members of the service, addresses
// outside it and addresses for which no public key was obtained.
class Receivers
{
public:
    // One recipient as typed, and the line it was typed in.
    struct Entry
    {
        QString text;
        Address::AddressType type;
    };
    using Entries = QList<Entry>;
    // Whether a bare address belongs to the service (asks the registry unless it is cached).
    using MemberTest = std::function<bool(const QString&)>;

    // One message of a split send: its recipients, and whether it carries the members' keys.
    struct Group
    {
        Entries receivers;
        bool withKeys = false;
        QString logText;
    };

    Entries inNetwork;
    Entries outOfNetwork;
    Entries wrong;

    Entries getAllReceivers() const;

    // The entries of one line as typed (RecipientReader): split at commas outside quotes,
    // comments and angle brackets.
    static QStringList parseAddressString(const QString& text);

    // An entry is kept as an address row when it is an address (bare, or a display name and the
    // address in angle brackets, the row holding the bracketed address and the name); anything
    // else typed (a name still waiting for its address, an address the client cannot send to) as
    // a row with an empty address that holds the text as typed in place of a display name.
    // Nothing that reads the rows takes such a row for an address, and only a draft has one.
    static Address row(const QString& entry, int emailId, Address::AddressType type);
    // The entry as it was typed, from its row.
    static QString entryOf(const Address& row);
    // The three lines as typed, from the rows in their stored order.
    static void lines(const QList<Address>& rows, QString* to, QString* cc, QString* bcc);
    // Groups the entries of the To, Cc and Bcc lines; `failed` holds bare addresses without key.
    static Receivers group(const QString& to, const QString& cc, const QString& bcc, const QStringList& failed,
        const MemberTest& isMember);

    // The messages one click on Send stores for a pro or HIPAA sender, in the order they are
    // stored: the members with a key first (the only one with keys); a HIPAA sender's outside
    // addresses and members without key each their own; a pro sender's together. Empty groups
    // give no message.
    QList<Group> split(bool hipaa) const;
};
