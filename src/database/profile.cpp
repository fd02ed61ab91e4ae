/*
 * Defines the SQL text for the profile table, the constructors and the account type tests. The
 * queries hold named placeholders, so the code that runs one must bind a value under each of its
 * names. The select variants share one column list and differ only in their WHERE clause. The
 * shorter constructors delegate to the one that takes an id, where 0 marks a profile without a
 * row.
 */
#include "database/profile.h"

#include "share/registry/accounttype.h"

const QString Profile::m_selectQuery
    = QStringLiteral("SELECT id, profile_name, first_name, last_name, email, is_brevant_mail, is_active_profile, "
                     "signature_id_new_messages, signature_id_replies_forwards, type FROM profile");
// Built at start-up from m_selectQuery, which therefore has to stay defined above it in this file;
// the same holds for the other select variants.
const QString Profile::m_selectByIdQuery = Profile::m_selectQuery + QStringLiteral(" WHERE id = :id");
const QString Profile::m_selectByActiveQuery = Profile::m_selectQuery + QStringLiteral(" WHERE is_active_profile");
const QString Profile::m_selectByActiveBrevantQuery
    = Profile::m_selectQuery + QStringLiteral(" WHERE is_brevant_mail AND is_active_profile");
const QString Profile::m_selectByEmailQuery = Profile::m_selectQuery + QStringLiteral(" WHERE email = :email");
// Leaves out id, so the id of the object is not written. The placeholders are otherwise those of
// m_updateQuery, which needs :id as well.
const QString Profile::m_insertQuery = QStringLiteral(
    "INSERT INTO profile(profile_name, first_name, last_name, email, is_brevant_mail, is_active_profile, "
    "signature_id_new_messages, signature_id_replies_forwards, type) VALUES (:profile_name, :first_name, :last_name, "
    ":email, :is_brevant_mail, :is_active_profile, :signature_id_new_messages, :signature_id_replies_forwards, "
    ":type) ");
const QString Profile::m_updateQuery = QStringLiteral(
    "UPDATE profile SET profile_name = :profile_name, first_name = :first_name, last_name = :last_name, email = "
    ":email, is_brevant_mail = :is_brevant_mail, is_active_profile = :is_active_profile, signature_id_new_messages = "
    ":signature_id_new_messages, signature_id_replies_forwards = :signature_id_replies_forwards, type = :type WHERE "
    "id = :id");
const QString Profile::m_deleteQuery = QStringLiteral("DELETE FROM profile WHERE id = :id");
// Puts 0 in place of one signature id in every row that uses it for new messages. The replies and
// forwards column has its own statement, so clearing an id completely takes both.
const QString Profile::m_resetSignatureIdNewMessagesQuery = QStringLiteral(
    "UPDATE profile SET signature_id_new_messages = 0 WHERE signature_id_new_messages = :signature_id");
const QString Profile::m_resetSignatureIdRepliesForwardsQuery = QStringLiteral(
    "UPDATE profile SET signature_id_replies_forwards = 0 WHERE signature_id_replies_forwards = :signature_id");

Profile::Profile()
    : Profile(0, QString(), QString(), QString(), QString(), false, false, 0, 0, 0)
{ }

Profile::Profile(const QString& name, const QString& firstName, const QString& lastName, const QString& email,
    bool brevantMail, bool activeProfile, int signatureIdNewMessages, int signatureIdRepliesForwards, int type)
    : Profile(0, name, firstName, lastName, email, brevantMail, activeProfile, signatureIdNewMessages,
        signatureIdRepliesForwards, type)
{ }

// The only constructor that sets the fields itself. The flags, signature ids and type have no
// default initialisers, so a constructor that did not delegate here would leave them undefined.
Profile::Profile(int id, const QString& name, const QString& firstName, const QString& lastName, const QString& email,
    bool brevantMail, bool activeProfile, int signatureIdNewMessages, int signatureIdRepliesForwards, int type)
    : Record(id)
    , m_name(name)
    , m_firstName(firstName)
    , m_lastName(lastName)
    , m_email(email)
    , m_brevantMail(brevantMail)
    , m_activeProfile(activeProfile)
    , m_signatureIdNewMessages(signatureIdNewMessages)
    , m_signatureIdRepliesForwards(signatureIdRepliesForwards)
    , m_type(type)
{ }

bool Profile::isProAccount() const
{
    return m_type == AccountPro;
}

bool Profile::isHipaaAccount() const
{
    return m_type == AccountHipaa;
}
