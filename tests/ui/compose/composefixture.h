#pragma once

#include "database/address.h"
#include "database/attachment.h"
#include "database/email.h"
#include "database/profile.h"
#include "dbtestutils.h"
#include "engine/manager.h"
#include "secure/passwordkeeper.h"
#include "testimages.h"
#include "trywait.h"
#include "utils.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryFile>

// The engine facade on a fresh database in the test's own per-user folder, with
// one account, and short ways to store messages, addresses and stored files.
class ComposeFixture
{
public:
    // With a password the database and every stored file are encrypted.
    bool start(const QByteArray& password = QByteArray())
    {
        if (password.isEmpty()) {
            DbTest::resetPlainDatabase();
        } else {
            // Not through the previous password: the stored files would stay under that one.
            DbTest::removeDatabase();
            PasswordKeeper::instance()->setUserPassword(password);
            if (!PasswordKeeper::createPasswordChecker(password)) {
                return false;
            }
        }
        Manager* manager = Manager::instance();
        QSignalSpy started(manager, &Manager::started);
        if (!started.wait(kTryWaitMs)) {
            return false;
        }
        Profile account(
            QStringLiteral("one"), QString(), QString(), QStringLiteral("one@example.org"), false, true, 0, 0, 2);
        if (!manager->addProfile(&account)) {
            return false;
        }
        m_profileId = account.id();
        return m_profileId > 0;
    }

    void stop() { delete Manager::instance(); }

    int profileId() const { return m_profileId; }

    // A received Inbox message of the account.
    Email message(const QString& subject) const
    {
        Email email;
        email.setProfileId(m_profileId);
        email.setType(Inbox);
        email.setSubject(subject);
        email.setFromAddress(QStringLiteral("sender@example.org"));
        email.setSendingDate(QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC));
        email.setReceivedDate(QDateTime(QDate(2024, 3, 1), QTime(9, 31), Qt::UTC));
        email.setImportance(NormalImportance);
        return email;
    }

    // Stores a message of the type with the HTML text; returns its id (0 on failure).
    int addHtml(EmailType type, const QString& html) const
    {
        Email email = message(QStringLiteral("report"));
        email.setType(type);
        email.setEmailHtml(html);
        return add(email);
    }

    // Stores the message with its address rows; returns its id (0 on failure).
    static int add(Email email, const QList<Address>& addresses = {})
    {
        if (!Manager::instance()->addEmail(&email)) {
            return 0;
        }
        for (Address address : addresses) {
            address.setEmailId(email.id());
            if (!Manager::instance()->addAddress(&address)) {
                return 0;
            }
        }
        return email.id();
    }

    // Writes the bytes as a stored file, encrypted under the current password;
    // returns its relative path (empty on failure).
    static QString storeFile(const QByteArray& content)
    {
        QTemporaryFile source;
        if (!source.open() || source.write(content) != content.size()) {
            return QString();
        }
        source.close();
        bool ok = false;
        const QString path = Manager::instance()->copyFiles(source.fileName(), &ok);
        return ok ? storedFileRelativePath(path) : QString();
    }

    static int addAttachment(
        int emailId, const QString& relativePath, const QString& name, Attachment::AttachmentType type)
    {
        Attachment attachment(emailId, relativePath, name, type, true);
        return Manager::instance()->addAttachment(&attachment) ? attachment.id() : 0;
    }

private:
    int m_profileId = 0;
};
