/*
 * Holds one row of the profile table in memory, together with the SQL that reads and writes such
 * rows. The accessors work on copies of the column values: a setter changes the object alone, and
 * the row stays as it is until an update statement is run with the new values bound. The row id
 * and the validity test come from Record.
 */
#pragma once

#include "database/record.h"

#include <QString>

// One account of the client.
class Profile : public Record
{
public:
    // Column order matters to code that reads results by position: id is at index 0 and type at
    // index 9.
    static const QString m_selectQuery;
    static const QString m_selectByIdQuery;
    static const QString m_selectByActiveQuery;
    // Needs both flags, so its rows are a subset of those m_selectByActiveQuery finds.
    static const QString m_selectByActiveBrevantQuery;
    static const QString m_selectByEmailQuery;
    static const QString m_insertQuery;
    static const QString m_updateQuery;
    static const QString m_deleteQuery;
    static const QString m_resetSignatureIdNewMessagesQuery;
    static const QString m_resetSignatureIdRepliesForwardsQuery;

    Profile();
    // For a profile not stored yet: the id is 0, so isValid() is false until setId() gives it
    // another value.
    Profile(const QString& name, const QString& firstName, const QString& lastName, const QString& email,
        bool brevantMail, bool activeProfile, int signatureIdNewMessages, int signatureIdRepliesForwards, int type);
    Profile(int id, const QString& name, const QString& firstName, const QString& lastName, const QString& email,
        bool brevantMail, bool activeProfile, int signatureIdNewMessages, int signatureIdRepliesForwards, int type);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString firstName() const { return m_firstName; }
    void setFirstName(const QString& firstName) { m_firstName = firstName; }
    QString lastName() const { return m_lastName; }
    void setLastName(const QString& lastName) { m_lastName = lastName; }
    QString email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    bool isBrevantMail() const { return m_brevantMail; }
    void setBrevantMail(bool brevantMail) { m_brevantMail = brevantMail; }
    bool isActiveProfile() const { return m_activeProfile; }
    void setActiveProfile(bool activeProfile) { m_activeProfile = activeProfile; }
    int signatureIdNewMessages() const { return m_signatureIdNewMessages; }
    // 0 is the default and also the value the reset query writes.
    void setSignatureIdNewMessages(int id) { m_signatureIdNewMessages = id; }
    int signatureIdRepliesForwards() const { return m_signatureIdRepliesForwards; }
    void setSignatureIdRepliesForwards(int id) { m_signatureIdRepliesForwards = id; }
    // A plain int that is not checked on the way in; isProAccount() and isHipaaAccount() each
    // compare it with one constant.
    int type() const { return m_type; }
    void setType(int type) { m_type = type; }

    // From the stored account type alone; a HIPAA account is not a pro account here.
    bool isProAccount() const;
    bool isHipaaAccount() const;

private:
    QString m_name;
    QString m_firstName;
    QString m_lastName;
    QString m_email;
    bool m_brevantMail;
    bool m_activeProfile;
    int m_signatureIdNewMessages;
    int m_signatureIdRepliesForwards;
    int m_type;
};
