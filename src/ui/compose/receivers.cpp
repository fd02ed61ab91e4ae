/*
 * Turns the typed To, Cc and Bcc text into entries, sorts them by key and membership, and cuts the
 * sorted lists into the messages of one send. group() fills the three lists that getAllReceivers()
 * and split() read later. row() stores an entry as an address row, and lines() rebuilds the three
 * texts from such rows. Reading typed text is left to RecipientReader.
 */
#include "ui/compose/receivers.h"

#include "share/tools/recipientreader.h"

namespace {

// Builds only a group's logText. A recipient typed the same way in To and Cc is named once here
// but stays twice in the group.
QString describe(const Receivers::Entries& entries)
{
    QStringList texts;
    for (const Receivers::Entry& entry : entries) {
        texts << entry.text;
    }
    texts.removeDuplicates();
    return texts.join(QStringLiteral(", "));
}

} // namespace

Receivers::Entries Receivers::getAllReceivers() const
{
    // The result runs list by list, so an entry typed first but sorted into wrong comes after the
    // others.
    Entries all = inNetwork;
    all += outOfNetwork;
    all += wrong;
    return all;
}

QStringList Receivers::parseAddressString(const QString& text)
{
    QStringList entries;
    for (const RecipientReader::Entry& entry : RecipientReader::read(text)) {
        entries << entry.text;
    }
    return entries;
}

Receivers Receivers::group(
    const QString& to, const QString& cc, const QString& bcc, const QStringList& failed, const MemberTest& isMember)
{
    Receivers result;
    const QList<QPair<QString, Address::AddressType>> lines { { to, Address::To }, { cc, Address::Cc },
        { bcc, Address::Bcc } };
    for (const auto& line : lines) {
        if (line.first.isEmpty()) {
            continue;
        }
        for (const RecipientReader::Entry& read : RecipientReader::read(line.first)) {
            // Text that is no address leaves this empty, which skips both tests below and puts the
            // entry in outOfNetwork.
            const QString bare = read.isAddress() ? read.address : QString();
            const Entry entry { read.text, line.second };
            // Tested before membership: a member without a key goes to wrong, and isMember is not
            // asked about it.
            if (!bare.isEmpty() && failed.contains(bare)) {
                result.wrong << entry;
            } else if (!bare.isEmpty() && isMember(bare)) {
                result.inNetwork << entry;
            } else {
                result.outOfNetwork << entry;
            }
        }
    }
    return result;
}

Address Receivers::row(const QString& entry, int emailId, Address::AddressType type)
{
    const RecipientReader::Entry read = RecipientReader::readEntry(entry);
    if (read.isAddress()) {
        return Address(emailId, read.address, read.name, type);
    }
    // Empty, not null: the column holds no NULL.
    return Address(emailId, QLatin1String(""), entry.simplified(), type);
}

QString Receivers::entryOf(const Address& row)
{
    return row.entryText();
}

void Receivers::lines(const QList<Address>& rows, QString* to, QString* cc, QString* bcc)
{
    QStringList entries[3];
    for (const Address& row : rows) {
        const QString entry = entryOf(row);
        // The type doubles as the array index, so the range check must come before the access.
        if (row.type() >= Address::To && row.type() <= Address::Bcc && !entry.isEmpty()) {
            entries[row.type()] << entry;
        }
    }
    *to = entries[Address::To].join(QStringLiteral(", "));
    *cc = entries[Address::Cc].join(QStringLiteral(", "));
    *bcc = entries[Address::Bcc].join(QStringLiteral(", "));
}

QList<Receivers::Group> Receivers::split(bool hipaa) const
{
    QList<Group> groups;
    if (!inNetwork.isEmpty()) {
        groups << Group { inNetwork, true, QStringLiteral("create message for brevant users: ") + describe(inNetwork) };
    }
    // With two members, one outside address and one wrong one, a HIPAA sender gets three groups
    // and a pro sender two.
    if (hipaa) {
        if (!outOfNetwork.isEmpty()) {
            groups << Group { outOfNetwork, false,
                QStringLiteral("create message for out of network: ") + describe(outOfNetwork) };
        }
        if (!wrong.isEmpty()) {
            groups << Group { wrong, false, QStringLiteral("create message for wrong: ") + describe(wrong) };
        }
        return groups;
    }
    Entries others = outOfNetwork;
    others += wrong;
    if (!others.isEmpty()) {
        groups << Group { others, false,
            QStringLiteral("create message for out of network + wrong: ") + describe(others) };
    }
    return groups;
}
