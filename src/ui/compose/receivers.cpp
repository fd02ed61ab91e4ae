#include "ui/compose/receivers.h"

#include "ui/compose/addressfieldchecker.h"

#include "utils.h"

#include <QRegExp>

namespace {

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
    Entries all = inNetwork;
    all += outOfNetwork;
    all += wrong;
    return all;
}

bool Receivers::hasEmail(const QString& text)
{
    return QRegExp(QLatin1String(regexEmail)).indexIn(text) >= 0;
}

QStringList Receivers::parseAddressString(const QString& text)
{
    const QStringList segments = AddressFieldChecker::splitEntries(text);
    QStringList entries;
    for (int i = 0; i < segments.size(); ++i) {
        QString entry = segments.at(i);
        while (!hasEmail(entry) && i + 1 < segments.size()) {
            const QString withBlank = entry + QStringLiteral(", ") + segments.at(i + 1);
            entry = text.contains(withBlank) ? withBlank : entry + QLatin1Char(',') + segments.at(i + 1);
            ++i;
        }
        entries << entry.simplified();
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
        for (const QString& entry : parseAddressString(line.first)) {
            const QString bare = getEmailFromAddressString(entry);
            if (failed.contains(bare)) {
                result.wrong << Entry { entry, line.second };
            } else if (isMember(bare)) {
                result.inNetwork << Entry { entry, line.second };
            } else {
                result.outOfNetwork << Entry { entry, line.second };
            }
        }
    }
    return result;
}

Address Receivers::row(const QString& entry, int emailId, Address::AddressType type)
{
    if (AddressFieldChecker::isValidEntry(entry)) {
        return Address(emailId, getEmailFromAddressString(entry), getAliasFromAddressString(entry), type);
    }
    // Empty, not null: the column holds no NULL.
    return Address(emailId, QLatin1String(""), entry.simplified(), type);
}

QString Receivers::entryOf(const Address& row)
{
    if (row.address().isEmpty()) {
        return row.alias();
    }
    if (row.alias().isEmpty()) {
        return row.address();
    }
    return row.alias() + QStringLiteral(" <") + row.address() + QLatin1Char('>');
}

void Receivers::lines(const QList<Address>& rows, QString* to, QString* cc, QString* bcc)
{
    QStringList entries[3];
    for (const Address& row : rows) {
        const QString entry = entryOf(row);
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
