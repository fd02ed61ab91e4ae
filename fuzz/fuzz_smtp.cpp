// SMTP replies: the reply reader on server bytes in any pieces (the lines must be those of the
// bytes read whole), and the client's dialogue on those lines: greeting, EHLO extensions,
// STARTTLS, AUTH CRAM-MD5/PLAIN/LOGIN, then two messages (MAIL, RCPT with and without
// pipelining, RDTR resume or DATA, the final reply).
#include "fuzzsupport.h"
#include "protocols/qxtsmtp.h"
#include "protocols/qxtsmtp_p.h"
#include "protocols/smtpreplyreader.h"

#include <QCoreApplication>
#include <QSslSocket>

#include <cstdlib>

namespace {
// The public part the dialogue reports to, and a socket that is never connected: what the
// client writes goes nowhere.
QxtSmtp* g_client = nullptr;
QSslSocket* g_socket = nullptr;
QString g_contentPath;

// The first byte: bit 0 is TLS from the start, bit 1 switches STARTTLS off, bit 2 leaves the
// password empty (no login), bits 3-4 take AUTH PLAIN, LOGIN or CRAM-MD5 out of the choice.
enum Flags { Secure = 1, NoStartTls = 2, NoPassword = 4, NoPlain = 8, NoCram = 16 };

bool sameLine(const SmtpReplyLine& a, const SmtpReplyLine& b)
{
    return a.line == b.line && a.code == b.code && a.continues == b.continues && a.text == b.text;
}

// What a line says is what its bytes say.
bool consistent(const SmtpReplyLine& reply)
{
    const int number = reply.number();
    return !reply.line.contains("\r\n") && reply.code == reply.line.left(3) && reply.text == reply.line.mid(4)
        && reply.continues == (reply.line.size() > 3 && reply.line.at(3) != ' ')
        && (number == -1 || (number >= 0 && number <= 999 && reply.code.size() == 3));
}

void checkReader(const QByteArray& input)
{
    SmtpReplyReader whole;
    const QList<SmtpReplyLine> wholeLines = whole.feed(input);
    SmtpReplyReader pieces;
    QList<SmtpReplyLine> pieceLines;
    FuzzSupport::feedInPieces(input, [&](const QByteArray& piece) { pieceLines += pieces.feed(piece); });
    if (wholeLines.size() != pieceLines.size() || whole.failed() != pieces.failed()) {
        std::abort();
    }
    for (int i = 0; i < wholeLines.size(); ++i) {
        if (!sameLine(wholeLines.at(i), pieceLines.at(i)) || !consistent(wholeLines.at(i))) {
            std::abort();
        }
    }
}

QxtMailMessage message(const QStringList& to, const QByteArray& key)
{
    QxtMailMessage mail;
    mail.setSender(QStringLiteral("Joe <joe@example.com>"));
    for (const QString& address : to) {
        mail.addRecipient(address);
    }
    mail.setKey(key);
    mail.setContentFilePath(g_contentPath);
    return mail;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::quiet();
    new QCoreApplication(*argc, *argv);
    g_client = new QxtSmtp;
    g_socket = new QSslSocket;
    g_contentPath = FuzzSupport::scratchDir() + QStringLiteral("/content-1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int flags = data[0];
    const QByteArray input = FuzzSupport::bytes(data + 1, size - 1);
    checkReader(input);

    // An accepted message removes its content file.
    FuzzSupport::writeScratchFile(QStringLiteral("content-1"), "Subject: hi\r\n\r\n.dot\r\nbody\r\n");
    QxtSmtpPrivate smtp;
    smtp.setQxtPublic(g_client);
    smtp.socket = g_socket;
    smtp.useSecure = flags & Secure;
    smtp.disableStartTLS = flags & NoStartTls;
    smtp.username = "joe@example.com";
    smtp.password = (flags & NoPassword) ? QByteArray() : QByteArray("secret");
    if (flags & NoPlain) {
        smtp.enabledAuth.remove(QxtSmtp::AuthPlain);
    }
    if (flags & NoCram) {
        smtp.enabledAuth.remove(QxtSmtp::AuthCramMD5);
    }
    // Recipients in the service's own domain: any other address with a key is looked up at the
    // registry, over the network.
    smtp.pending.append(qMakePair(1,
        message({ QStringLiteral("a@brevant.example"), QStringLiteral("B <b@brevant.example>") }, "S0VZ")));
    smtp.pending.append(qMakePair(2, message({ QStringLiteral("c@example.org") }, QByteArray())));
    smtp.nextID = 2;
    smtp.state = QxtSmtpPrivate::AwaitingGreeting;
    // As the client's own private part: the messages go once the login is done.
    QObject::connect(g_client, &QxtSmtp::authenticated, &smtp, &QxtSmtpPrivate::sendNext);
    FuzzSupport::feedInPieces(input, [&](const QByteArray& piece) { smtp.receive(piece); });
    smtp.socketDisconnected();
    return 0;
}
