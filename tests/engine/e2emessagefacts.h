#pragma once

#include "engine/manager.h"
#include "mimetestsupport.h"
#include "utils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// What a reader of a message sees, as one text to compare:
// "<subject> | <senders> | <name> <sha256 of the decoded bytes>, ..." over every part the
// receiver keeps as a file, in the order of the message. Python's email package gives a part sent
// as text (7bit, 8bit, quoted-printable) with LF line ends where the message has CR LF, while the
// receiver keeps the part's bytes: with `lfLineEnds` both sides are hashed with LF line ends.
namespace EngineTest {

// A part kept as a file: sent as an attachment or as application data (an inline image with a
// Content-ID aside), or a named or identified non-text part.
inline bool keptAsFile(const QJsonObject& leaf)
{
    const QString type = leaf.value(QStringLiteral("type")).toString();
    const bool hasId = !leaf.value(QStringLiteral("cid")).isNull();
    const bool regular
        = (leaf.value(QStringLiteral("disposition")).toString() == QLatin1String("attachment")
              || type.startsWith(QLatin1String("application")))
        && !hasId;
    const bool named = !leaf.value(QStringLiteral("filename")).toString().isEmpty();
    return regular || (hasId && !type.startsWith(QLatin1String("text"))) || named;
}

inline QString factsText(const QString& subject, const QString& from, const QStringList& files)
{
    return subject + QStringLiteral(" | ") + from + QStringLiteral(" | ") + files.join(QStringLiteral(", "));
}

inline QString pythonFacts(const QJsonObject& parsed, bool lfLineEnds = false)
{
    if (parsed.isEmpty()) {
        return QStringLiteral("<unreadable by Python>");
    }
    QStringList files;
    for (const QJsonObject& leaf : MimeTest::leaves(parsed.value(QStringLiteral("tree")).toObject())) {
        if (keptAsFile(leaf)) {
            files << leaf.value(QStringLiteral("filename")).toString() + QLatin1Char(' ')
                    + leaf.value(lfLineEnds ? QStringLiteral("sha256_lf") : QStringLiteral("sha256")).toString();
        }
    }
    return factsText(MimeTest::headerValues(parsed, QStringLiteral("Subject")).value(0),
        MimeTest::headerValues(parsed, QStringLiteral("From")).value(0), files);
}

// As Python's email package reads the file.
inline QString pythonFacts(const QString& path)
{
    return pythonFacts(MimeTest::parseFileWithPython(path));
}

// The same of several files, in one run of Python.
inline QStringList pythonFacts(const QStringList& paths, bool lfLineEnds = false)
{
    QStringList facts;
    for (const QJsonValue& parsed : MimeTest::parseFilesWithPython(paths)) {
        facts << pythonFacts(parsed.toObject(), lfLineEnds);
    }
    return facts;
}

// As the engine stored the message.
inline QString storedFacts(Manager* manager, int emailId, bool lfLineEnds = false)
{
    const Email email = manager->email(emailId);
    QStringList files;
    for (const Attachment& attachment : manager->attachmentsList(emailId)) {
        bool ok = false;
        QByteArray data = MimeTest::readStored(getAttachmentAbsolutePath(attachment.relativeFilePath()), &ok);
        if (lfLineEnds) {
            data.replace("\r\n", "\n");
        }
        files << attachment.name() + QLatin1Char(' ') + (ok ? MimeTest::sha256(data) : QStringLiteral("<unreadable>"));
    }
    return factsText(email.subject(), email.fromAddress(), files);
}

} // namespace EngineTest
