/*
 * Creates mail accounts and the rows and folders that go with them. A new account passes a
 * duplicate check, then its profile is stored, either alone or together with its two server
 * records in one transaction, and its data folder follows once the row exists. saveBrevantProfile
 * is the longer path: it also picks a default signature and announces the connection type. The
 * greeting message is a separate path that reads a stored profile back, writes a message with its
 * recipient and queues it through sendMessage.
 */
#include "engine/manager.h"

#include "accounttypeutils.h"
#include "engine/brevantaccount.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/messagesentevent.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QApplication>
#include <QDateTime>

static Log::Logger l("Manager");

namespace {
// Also the key by which setSignatureId finds the stored signature. Change a character and existing
// rows no longer match, so the next account adds another row.
const char kDefaultSignatureText[]
    = "Sent by BrevantMail. Privacy is an essential element of human liberty. Remind someone.";
const char kDefaultSignatureName[] = "Default Signature";
} // namespace

// Both sides go through emailAddressWithoutDots, so spellings it maps to the same text count as
// one account. The user is told here, and callers just return false. The message box ties this to
// the GUI thread.
bool Manager::accountAlreadyExists(const QString& email)
{
    const QString wanted = emailAddressWithoutDots(email);
    for (const Profile& account : profilesList()) {
        if (emailAddressWithoutDots(account.email()) == wanted) {
            l.warn(this) << "Account with same email address already exists. Account not added.";
            DialogSeam::messageBox(QApplication::activeWindow(), QMessageBox::Warning, tr("Already exists"),
                tr("Account with this email address already exists in your accounts list. You can't add this "
                   "account."),
                QMessageBox::Ok);
            return true;
        }
    }
    return false;
}

bool Manager::addProfile(Profile* profile)
{
    if (accountAlreadyExists(profile->email())) {
        return false;
    }
    const bool added = m_db->addProfile(profile);
    if (added) {
        // The folder goes by the profile's id, so it can be made only after the row is stored.
        createProfileDirPath(profile->id());
    }
    return added;
}

bool Manager::addProfileWithServers(Profile* profile, ConnectionSettings* incoming, ConnectionSettings* outgoing)
{
    // The duplicate check comes first, so a refused account never opens a transaction. On this
    // early return the records keep the ids they came with.
    if (accountAlreadyExists(profile->email()) || !m_db->beginTransaction()) {
        return false;
    }
    bool stored = m_db->addProfile(profile);
    if (stored) {
        // The profile must be stored first, because both server rows refer to the id it receives.
        incoming->setProfileId(profile->id());
        outgoing->setProfileId(profile->id());
        stored = m_db->addConnectionSettings(incoming) && m_db->addConnectionSettings(outgoing);
    }
    if (!stored) {
        m_db->rollbackTransaction();
    } else if (m_db->commitTransaction()) {
        // Made after the commit, so an account that is rolled back leaves no folder behind.
        createProfileDirPath(profile->id());
        return true;
    }
    // None of the rows exists (a failed commit rolls back): the records name none.
    for (Record* record : std::initializer_list<Record*> { profile, incoming, outgoing }) {
        record->setId(0);
    }
    return false;
}

// The type comes from the caller, which asks the registry off the window's thread.
bool Manager::saveBrevantProfile(BrevantAccount* account, AccountType type)
{
    // addProfileWithServers checks again, but this early check stops a duplicate before
    // setSignatureId can add a signature row for it.
    if (accountAlreadyExists(account->email())) {
        return false;
    }
    // AccountLookupFailed only fills the place until setType below puts in the caller's type.
    Profile profile(account->email(), account->firstName(), account->lastName(), account->email(), true, true, 0, 0,
        AccountLookupFailed);
    setSignatureId(&profile);
    if (!isStorableAccountType(type)) {
        l.error(this) << "bool Manager::saveBrevantProfile(BrevantAccount *, AccountType)"
                      << "no account type to store";
        return false;
    }
    profile.setType(type);
    // Profile id 0 is a placeholder in both server records; addProfileWithServers replaces it with
    // the stored id.
    ConnectionSettings incoming(0, ConnectionSettings::Pop3, ConnectionSettings::Incoming, account->pop3Address(),
        account->pop3Port(), account->email(), account->password(), ConnectionSettings::SslTls);
    ConnectionSettings outgoing(0, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, account->smtpAddress(),
        account->smtpPort(), account->email(), account->password(), ConnectionSettings::SslTls);
    if (!addProfileWithServers(&profile, &incoming, &outgoing)) {
        l.error(this) << "bool Manager::saveBrevantProfile(BrevantAccount *, AccountType)"
                      << "Cannot store the account and its servers";
        return false;
    }

    // The account is already committed here, so a missing access entry is only logged and the
    // result is still true.
    if (const HBAccessManager* access = m_hbAccess.value(account->email())) {
        emit updateProfile(profile.id(), convertHbConnectionType(access->connectionType()));
    } else {
        l.debug(this) << "Cannot get hbam with email: " << account->email();
    }
    return true;
}

// Looks the signature up by its text, not its name, so a renamed one is still found. A database
// failure leaves the profile's signature ids as they were and does not stop the account.
void Manager::setSignatureId(Profile* profile)
{
    bool ok = false;
    const QList<Signature> signatures = m_db->signaturesList(&ok);
    if (!ok) {
        l.error(this) << "void Manager::setSignatureId(Profile *)"
                      << "Cannot retrieve signatures list from DB";
        return;
    }
    int signatureId = 0;
    for (const Signature& signature : signatures) {
        if (signature.html() == QLatin1String(kDefaultSignatureText)) {
            signatureId = signature.id();
            break;
        }
    }
    if (signatureId == 0) {
        Signature signature(QString::fromLatin1(kDefaultSignatureName), QString::fromLatin1(kDefaultSignatureText));
        if (!m_db->addSignature(&signature)) {
            l.error(this) << "void Manager::setSignatureId(Profile *)"
                          << "Cannot add signature to db";
            return;
        }
        signatureId = signature.id();
    }
    profile->setSignatureIdNewMessages(signatureId);
    profile->setSignatureIdRepliesForwards(signatureId);
}

// Returns the new message's id, or 0 on failure. The message goes in before its recipient, whose
// row needs that id; sender and recipient are the same address.
int Manager::createGreetingEmail(int profileId, const QString& address)
{
    Email greeting;
    greeting.setProfileId(profileId);
    greeting.setFromAddress(address);
    greeting.setSubject(QObject::tr("Greeting Email"));
    greeting.setEmailText(QObject::tr("Hi from Brevant Mail Client!"));
    greeting.setSendingDate(QDateTime::currentDateTimeUtc());
    greeting.setMessageId(generateMessageId());
    if (!m_db->addEmail(&greeting)) {
        l.error(this) << "int Manager::createGreetingEmail(int, const QString &)"
                      << "Failed adding greeting email with profile id: " << profileId << address;
        return 0;
    }
    Address recipient(greeting.id(), address, QString(), Address::To);
    if (!m_db->addAddress(&recipient)) {
        l.error(this) << "int Manager::createGreetingEmail(int, const QString &)"
                      << "Failed adding address to db with email id: " << greeting.id() << address;
        return 0;
    }
    return greeting.id();
}

void Manager::sendGreetingMessage(int profileId)
{
    bool ok = false;
    const Profile account = m_db->profile(profileId, &ok);
    if (!ok || !account.isValid()) {
        l.error(this) << "void Manager::sendGreetingMessage(int)"
                      << "Cannot get profile with id: " << profileId;
        return;
    }
    const int emailId = createGreetingEmail(profileId, account.email());
    if (emailId != 0) {
        sendMessage(profileId, emailId);
    }
}

bool Manager::addPublicKey(const QByteArray& keyPem, int emailId)
{
    PublicKey key(emailId, keyPem);
    return m_db->addPublicKey(&key);
}
