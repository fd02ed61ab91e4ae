#include "database/profile.h"

#include "share/registry/accounttype.h"

Profile::Profile()
    : Profile(0, QString(), QString(), QString(), QString(), false, false, 0, 0, 0)
{ }

Profile::Profile(const QString& name, const QString& firstName, const QString& lastName, const QString& email,
    bool brevantMail, bool activeProfile, int signatureIdNewMessages, int signatureIdRepliesForwards, int type)
    : Profile(0, name, firstName, lastName, email, brevantMail, activeProfile, signatureIdNewMessages,
        signatureIdRepliesForwards, type)
{ }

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
