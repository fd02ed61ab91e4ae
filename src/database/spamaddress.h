#pragma once

#include "database/record.h"

#include <QList>
#include <QString>

// A block-list entry (spam_address): the normalised address, unique, and the
// address as the user typed it (empty for entries added in bulk).
class SpamAddress : public Record
{
public:
    static const QString m_selectQuery;
    static const QString m_selectCountByEmailQuery;
    static const QString m_insertQuery;
    static const QString m_insertManyQuery;
    static const QString m_deleteQuery;
    static const QString m_updateSpamByFromAddressQuery;

    SpamAddress();
    SpamAddress(const QString& email, const QString& emailOriginal);

    QString email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    QString emailOriginal() const { return m_emailOriginal; }
    void setEmailOriginal(const QString& emailOriginal) { m_emailOriginal = emailOriginal; }

private:
    QString m_email;
    QString m_emailOriginal;
};

using BlackList = QList<SpamAddress>;
