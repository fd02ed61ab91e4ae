// The SMTP client's session: replies, login, the mail transaction and the body stream.
#include "protocols/qxtsmtp_p.h"

#include "accounttypeutils.h"
#include "protocols/qxthmac.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/tools/log/logger.h"
#include "share/tools/networktool.h"

#include <QFile>
#include <QSslSocket>

namespace {
Log::Logger l("QxtSmtp");

const char* const kCrLf = "\r\n";

// RFC 5321 wants a name or an address literal after EHLO and HELO.
QByteArray ehloArgument()
{
    // Uses the first IPv4 address in the map's key order, or loopback when there is none. Other
    // protocols are passed over, as the bare bracket form below fits IPv4 only.
    const QMap<QString, NetworkInterfaceInfo> interfaces = NetworkTool::getInterfacesInfo(false);
    QString address = QStringLiteral("127.0.0.1");
    for (const NetworkInterfaceInfo& info : interfaces) {
        if (info.address.protocol() == QAbstractSocket::IPv4Protocol) {
            address = info.address.toString();
            break;
        }
    }
    return "[" + address.toLatin1() + "]";
}

// An address that would break the command line it is written into.
bool hasControlCharacter(const QByteArray& address)
{
    for (char c : address) {
        // The casts matter where char is signed: bytes from 0x80 up would be negative there and
        // count as control characters.
        if (uchar(c) < 0x20 || uchar(c) == 0x7f) {
            return true;
        }
    }
    return false;
}
} // namespace

QxtSmtpPrivate::~QxtSmtpPrivate()
{
    delete content;
}

void QxtSmtpPrivate::connectSocket()
{
    // Prepares for a new connection: half a reply line or an unfinished handshake of the previous
    // one must not leak into it. The queue is left alone, so waiting messages go out after the
    // next login.
    state = AwaitingGreeting;
    reader.clear();
    tlsHandshaking = false;
}

void QxtSmtpPrivate::write(const QByteArray& data, const char* verb)
{
    // Only the verb is logged: arguments carry addresses, credentials and keys.
    l.trace(this) << "C:" << verb;
    socket->write(data);
}

void QxtSmtpPrivate::socketError(QAbstractSocket::SocketError err)
{
    // Other socket errors are not reported from here; a connection that cannot be made is
    // announced through SocketConnectWait.
    if (err == QAbstractSocket::SslHandshakeFailedError) {
        const QByteArray msg = socket->errorString().toLatin1();
        l.error(this) << "TLS handshake failed:" << msg;
        emit qxt_p().encryptionFailed();
        emit qxt_p().encryptionFailed(msg);
    }
}

void QxtSmtpPrivate::socketEncrypted()
{
    // encrypted() also comes when TLS was used from the start, but then the greeting is still due
    // and triggers EHLO itself. Only after STARTTLS must EHLO be repeated here.
    if (tlsHandshaking) {
        tlsHandshaking = false;
        ehlo();
    }
}

void QxtSmtpPrivate::socketDisconnected()
{
    // The state and the queue stay; only an open content file is let go.
    endStreaming();
    reader.clear();
}

void QxtSmtpPrivate::socketRead()
{
    receive(socket->readAll());
}

void QxtSmtpPrivate::receive(const QByteArray& data)
{
    // The reader returns the complete lines. They are handled in order, and the remaining ones are
    // dropped as soon as handle() returns false.
    const QList<SmtpReplyLine> lines = reader.feed(data);
    for (const SmtpReplyLine& reply : lines) {
        if (!handle(reply)) {
            return;
        }
    }
    // The state check keeps a session that has already ended from being reported as failed again.
    if (reader.failed() && state != SmtpDisconnected) {
        l.error(this) << "Reply line too long";
        state = SmtpDisconnected;
        emit qxt_p().connectionFailed();
        emit qxt_p().connectionFailed(QByteArray("Reply line too long"));
        socket->abort();
    }
}

// False when the rest of the received bytes must not be read.
bool QxtSmtpPrivate::handle(const SmtpReplyLine& reply)
{
    // In these states the server's text is part of the login exchange, such as a challenge, so
    // only the reply code is logged.
    const bool secret = state == AuthRequested || state == AuthUserSent;
    l.trace(this) << "S:" << (secret ? reply.code : reply.line);
    switch (state) {
    case AwaitingGreeting:
        greeting(reply);
        break;
    case EhloSent:
    case ReadingExtensions:
    case HeloSent:
        extension(reply);
        break;
    case StartTlsSent:
        if (reply.code == "220") {
            // Bytes that came in clear after the "220" must not count as replies of the TLS session.
            reader.clear();
            tlsHandshaking = true;
            socket->startClientEncryption();
            return false;
        }
        tlsRequired(reply.line);
        return false;
    case AuthRequested:
    case AuthUserSent:
        // 334 asks for the next piece of the login; another code is already the verdict. LOGIN
        // passes here twice, for the user name and then for the password.
        if (reply.code != "334") {
            authAnswer(reply);
        } else if (authType == QxtSmtp::AuthPlain) {
            authPlain();
        } else if (authType == QxtSmtp::AuthLogin) {
            authLogin();
        } else {
            authCramMD5(QByteArray::fromBase64(reply.text));
        }
        break;
    case AuthAnswerSent:
        authAnswer(reply);
        break;
    case MailFromSent:
    case RecipientsPipelined:
        recipientReply(reply);
        break;
    case DrainingReplies:
        // Counts off replies to commands sent ahead for a message that has already failed. After
        // the last one sendNext() finds a state other than Idle and sends RSET, or finishes if the
        // queue is empty.
        if (--repliesToDrain <= 0) {
            sendNext();
        }
        break;
    case RdtrSent:
        rdtrReply(reply);
        break;
    case DataSent:
        // DataSent covers both the wait for the server's go-ahead and the sending of the body;
        // `streaming` tells which, and so what a reply means.
        if (streaming) {
            finalReply(reply);
        } else {
            dataReply(reply);
        }
        break;
    case BodySent:
        finalReply(reply);
        break;
    case Resetting:
        if (reply.code.startsWith('2')) {
            // Idle is what lets sendNext() start the next message instead of sending another RSET.
            state = Idle;
            sendNext();
        } else {
            emit qxt_p().connectionFailed();
            emit qxt_p().connectionFailed(reply.line);
        }
        break;
    // Nothing was asked in these states, so a reply is ignored.
    case SmtpDisconnected:
    case GreetingDone:
    case LoggedIn:
    case Idle:
        break;
    }
    // A handler above may have ended the session; lines received after that must not be acted on.
    return state != SmtpDisconnected;
}

void QxtSmtpPrivate::greeting(const SmtpReplyLine& reply)
{
    if (!reply.code.startsWith('2')) {
        state = SmtpDisconnected;
        emit qxt_p().connectionFailed();
        emit qxt_p().connectionFailed(reply.line);
        socket->disconnectFromHost();
        return;
    }
    // A greeting of several lines is answered once, after its last line.
    if (!reply.continues) {
        emit qxt_p().serverAnswered();
        ehlo();
    }
}

void QxtSmtpPrivate::ehlo()
{
    write("EHLO " + ehloArgument() + kCrLf, "EHLO");
    // Offers made before TLS do not count afterwards: the answer to this EHLO fills the list anew.
    extensions.clear();
    state = EhloSent;
}

void QxtSmtpPrivate::extension(const SmtpReplyLine& reply)
{
    if (reply.code != "250") {
        // A refusal of several lines is answered once, after its last line.
        if (reply.continues) {
            return;
        }
        // The fallback has two steps: a refused EHLO is followed by HELO, and a refused HELO ends
        // the session.
        if (state == HeloSent) {
            write("QUIT\r\n", "QUIT");
            socket->flush();
            state = SmtpDisconnected;
            socket->disconnectFromHost();
            return;
        }
        write("HELO " + ehloArgument() + kCrLf, "HELO");
        state = HeloSent;
        return;
    }
    // Extensions start with the second line, as the first one names the server. For "250-mail",
    // "250-SIZE 1000", "250 AUTH PLAIN LOGIN", the first only changes the state, the second stores
    // SIZE with "1000", and the third stores AUTH with "PLAIN LOGIN" and, being the last, goes on
    // to greetingDone().
    if (state == ReadingExtensions) {
        const QString text = QString::fromLatin1(reply.text);
        const int blank = text.indexOf(QLatin1Char(' '));
        const QString keyword = (blank < 0 ? text : text.left(blank)).toUpper();
        extensions.insert(keyword, blank < 0 ? QString() : text.mid(blank + 1));
        if (!reply.continues) {
            greetingDone();
        }
        return;
    }
    if (reply.continues) {
        state = ReadingExtensions;
    } else {
        greetingDone();
    }
}

void QxtSmtpPrivate::greetingDone()
{
    state = GreetingDone;
    // Reached a second time after STARTTLS; isEncrypted() then leads to the login, where the
    // server would otherwise be asked for TLS again.
    if (useSecure || disableStartTLS || socket->isEncrypted()) {
        authenticate();
    } else if (extensions.contains(QStringLiteral("STARTTLS"))) {
        write("STARTTLS\r\n", "STARTTLS");
        state = StartTlsSent;
    } else {
        tlsRequired("STARTTLS is not offered");
    }
}

// No downgrade: a session that is to be encrypted ends before anything else goes out in clear.
void QxtSmtpPrivate::tlsRequired(const QByteArray& msg)
{
    l.error(this) << "STARTTLS failed:" << msg;
    // Set before the signals, so that a slot that queues a message in response does not start it
    // on a session that is ending.
    state = SmtpDisconnected;
    emit qxt_p().startTlsUnavailable(msg);
    emit qxt_p().encryptionFailed();
    emit qxt_p().encryptionFailed(msg);
    socket->disconnectFromHost();
}

void QxtSmtpPrivate::authenticate()
{
    const QString offer = extensions.value(QStringLiteral("AUTH")).toUpper();
    const QStringList methods = offer.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Without an AUTH offer or without both credentials, the session continues with no login, as
    // it does when no offered method is enabled. The order of the branches is the preference:
    // CRAM-MD5 first, which does not send the password itself, then PLAIN, then LOGIN.
    const bool canLogin = extensions.contains(QStringLiteral("AUTH")) && !username.isEmpty() && !password.isEmpty();
    if (canLogin && methods.contains(QStringLiteral("CRAM-MD5")) && enabledAuth.contains(QxtSmtp::AuthCramMD5)) {
        authType = QxtSmtp::AuthCramMD5;
        write("AUTH CRAM-MD5\r\n", "AUTH CRAM-MD5");
    } else if (canLogin && methods.contains(QStringLiteral("PLAIN")) && enabledAuth.contains(QxtSmtp::AuthPlain)) {
        authType = QxtSmtp::AuthPlain;
        write("AUTH PLAIN\r\n", "AUTH PLAIN");
    } else if (canLogin && methods.contains(QStringLiteral("LOGIN")) && enabledAuth.contains(QxtSmtp::AuthLogin)) {
        authType = QxtSmtp::AuthLogin;
        write("AUTH LOGIN\r\n", "AUTH LOGIN");
    } else {
        // Even without a login authenticated() must be emitted, because it is what starts the
        // queue.
        state = LoggedIn;
        emit qxt_p().authenticated();
        return;
    }
    state = AuthRequested;
}

void QxtSmtpPrivate::authPlain()
{
    // The part before the first NUL, the identity to act as, is left empty; user name and password
    // follow, separated by another NUL.
    write(('\0' + username + '\0' + password).toBase64() + kCrLf, "(credentials)");
    state = AuthAnswerSent;
}

void QxtSmtpPrivate::authLogin()
{
    // The state decides what is sent, not the server's prompt: the first 334 gets the user name,
    // the second the password.
    if (state == AuthRequested) {
        write(username.toBase64() + kCrLf, "(user name)");
        state = AuthUserSent;
    } else {
        write(password.toBase64() + kCrLf, "(password)");
        state = AuthAnswerSent;
    }
}

void QxtSmtpPrivate::authCramMD5(const QByteArray& challenge)
{
    // The password is the key and never leaves the client: the answer is the user name, a blank
    // and the hex digest of the challenge. The challenge must arrive already decoded from base64,
    // as handle() does.
    QxtHmac hmac(QCryptographicHash::Md5);
    hmac.setKey(password);
    hmac.addData(challenge);
    write((username + ' ' + hmac.result().toHex()).toBase64() + kCrLf, "(credentials)");
    state = AuthAnswerSent;
}

void QxtSmtpPrivate::authAnswer(const SmtpReplyLine& reply)
{
    if (reply.code.startsWith('2')) {
        // Must come before the signal: sendNext() is connected to it and sets the following state
        // during the emit, which a later assignment would overwrite.
        state = LoggedIn;
        emit qxt_p().authenticated();
        return;
    }
    l.error(this) << "Login refused:" << reply.code;
    state = SmtpDisconnected;
    emit qxt_p().authenticationFailed();
    emit qxt_p().authenticationFailed(reply.line);
    socket->disconnectFromHost();
}

// Moves the queue on after the login, after a message ends and after RSET is accepted. A message
// starts only from Idle; from another live state RSET goes first to clear the previous
// transaction, and its answer leads back here. An empty queue makes the session Idle and emits
// finished(), also right after a login with nothing to send.
void QxtSmtpPrivate::sendNext()
{
    if (state == SmtpDisconnected) {
        return;
    }
    if (pending.isEmpty()) {
        state = Idle;
        emit qxt_p().finished();
        return;
    }
    if (state != Idle) {
        write("RSET\r\n", "RSET");
        state = Resetting;
        return;
    }
    startMessage();
}

void QxtSmtpPrivate::startMessage()
{
    const int id = pending.first().first;
    const QxtMailMessage& message = pending.first().second;
    mailAck = false;
    rcptNumber = 0;
    rcptAck = 0;
    repliesToDrain = 0;
    // The order To, Cc, Bcc is kept for the whole transaction: rcptNumber is a position in this
    // list.
    recipients = message.recipients(QxtMailMessage::To) + message.recipients(QxtMailMessage::Cc)
        + message.recipients(QxtMailMessage::Bcc);
    if (recipients.isEmpty()) {
        emit qxt_p().mailFailed(id, 1);
        emit qxt_p().mailFailed(id, 1, QByteArray("e-mail has no recipients"));
        pending.removeFirst();
        sendNext();
        return;
    }
    // Nothing that could end a command line early is written into one.
    const QByteArray sender = qxt_extract_address(message.sender());
    if (hasControlCharacter(sender)) {
        // Copied first, because removeFirst() destroys the entry `message` refers to.
        const QString address = message.sender();
        pending.removeFirst();
        emit qxt_p().senderRejected(id, address);
        emit qxt_p().senderRejected(id, address, QByteArray("Invalid address"));
        sendNext();
        return;
    }
    // All recipients are checked before MAIL FROM is written, so one invalid address gives up the
    // whole message while the session is still Idle and needs no RSET.
    for (const QString& recipient : qAsConst(recipients)) {
        if (hasControlCharacter(qxt_extract_address(recipient))) {
            pending.removeFirst();
            emit qxt_p().recipientRejected(id, recipient);
            emit qxt_p().recipientRejected(id, recipient, QByteArray("Invalid address"));
            sendNext();
            return;
        }
    }
    l.info(this) << "Message" << id << "to" << recipients.size() << "recipients";
    write("MAIL FROM:<" + sender + ">\r\n", "MAIL FROM");
    // With PIPELINING all RCPT commands follow MAIL FROM at once, and recipientReply() matches the
    // replies by their order. Without it, recipientReply() sends the next RCPT after each accepted
    // reply.
    if (extensions.contains(QStringLiteral("PIPELINING"))) {
        QByteArray commands;
        for (const QString& recipient : qAsConst(recipients)) {
            commands += rcptCommand(recipient);
        }
        write(commands, "RCPT TO (pipelined)");
        state = RecipientsPipelined;
    } else {
        state = MailFromSent;
    }
}

QByteArray QxtSmtpPrivate::rcptCommand(const QString& recipient) const
{
    const QByteArray address = qxt_extract_address(recipient);
    // Read from the head of the queue, so the message must still be there. The key is added only
    // for addresses that isBrevantAccount() does not recognise.
    const QByteArray key = pending.first().second.key();
    if (!key.isEmpty() && !isBrevantAccount(QString::fromLatin1(address))) {
        return "RCPT TO:<" + address + "> KEY=" + key + kCrLf;
    }
    return "RCPT TO:<" + address + ">\r\n";
}

void QxtSmtpPrivate::recipientReply(const SmtpReplyLine& reply)
{
    const int id = pending.first().first;
    // One refused recipient gives up the whole message, for the accepted ones too. Before mailAck
    // is set the refusal concerns the sender. Afterwards rcptNumber is one past the recipient
    // being answered, hence the -1. With three pipelined recipients, a refusal of the first finds
    // rcptNumber 1 and leaves 2 replies due; a refused sender finds 0 and leaves 3.
    if (!reply.code.startsWith('2')) {
        const QString address = mailAck ? recipients.value(rcptNumber - 1) : pending.first().second.sender();
        // With pipelining the replies to the later commands are still due; they are read before RSET.
        const int due = state == RecipientsPipelined ? recipients.size() - rcptNumber : 0;
        pending.removeFirst();
        if (mailAck) {
            emit qxt_p().recipientRejected(id, address);
            emit qxt_p().recipientRejected(id, address, reply.line);
        } else {
            emit qxt_p().senderRejected(id, address);
            emit qxt_p().senderRejected(id, address, reply.line);
        }
        if (state == SmtpDisconnected) {
            return;
        }
        if (due > 0) {
            repliesToDrain = due;
            state = DrainingReplies;
            return;
        }
        sendNext();
        return;
    }
    if (!mailAck) {
        mailAck = true;
    } else {
        ++rcptAck;
    }
    // With two recipients, the sender's reply raises rcptNumber to 1 and the first recipient's to
    // 2; the second recipient's reply then finds it equal to the list size, and the body can
    // begin.
    if (rcptNumber == recipients.size()) {
        endRecipients();
    } else if (state == RecipientsPipelined) {
        ++rcptNumber;
    } else {
        write(rcptCommand(recipients.at(rcptNumber)), "RCPT TO");
        ++rcptNumber;
    }
}

void QxtSmtpPrivate::endRecipients()
{
    // Opened before DATA or RDTR: once the server waits for data, nothing else can be sent.
    delete content;
    PasswordKeeper* keeper = PasswordKeeper::instance();
    const QString path = pending.first().second.contentFilePath();
    content = new CryptFileDevice(path, keeper->cipherPassword(), keeper->cipherSalt());
    if (!content->open(QIODevice::ReadOnly)) {
        delete content;
        content = nullptr;
        failMessage(-1, QByteArray("Content file can't open"));
        return;
    }
    if (extensions.contains(QStringLiteral("RDTR"))) {
        // The file name without its folder identifies the content to the server, which may hold
        // part of it from an earlier attempt; a new name would start the transfer afresh. A path
        // without a slash is used whole, as -1 + 1 is 0.
        const QByteArray name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLatin1();
        write("RDTR UID=" + name + kCrLf, "RDTR");
        state = RdtrSent;
        return;
    }
    // DATA cannot resume, so the body starts at the first byte, whatever an earlier message left
    // here.
    offset = 0;
    write("DATA\r\n", "DATA");
    state = DataSent;
}

// Gives up the message at the head of the queue, which must not be empty. Its content file stays
// on disk, unlike after an accepted message, and sendNext() clears the server's transaction with
// RSET.
void QxtSmtpPrivate::failMessage(int code, const QByteArray& msg)
{
    const int id = pending.first().first;
    pending.removeFirst();
    delete content;
    content = nullptr;
    l.error(this) << "Message" << id << "failed:" << msg;
    emit qxt_p().mailFailed(id, code);
    emit qxt_p().mailFailed(id, code, msg);
    sendNext();
}

void QxtSmtpPrivate::rdtrReply(const SmtpReplyLine& reply)
{
    currentId = pending.first().first;
    if (reply.code != "358") {
        failMessage(reply.number(), reply.line);
        return;
    }
    // The text begins with the number of bytes the server already holds: "358 1200" continues the
    // file at byte 1200. toLongLong() rejects words and empty text but takes signs, so these are
    // refused separately.
    const QByteArray count = reply.text.split(' ').value(0);
    bool ok = false;
    const qint64 held = count.toLongLong(&ok);
    if (!ok || held < 0 || count.startsWith('+')) {
        failMessage(358, reply.line);
        return;
    }
    offset = held;
    state = DataSent;
    // No further go-ahead comes after 358: the same reply serves as one, since its code begins
    // with 3.
    dataReply(reply);
}

void QxtSmtpPrivate::dataReply(const SmtpReplyLine& reply)
{
    currentId = pending.first().first;
    if (!reply.code.startsWith('3')) {
        failMessage(reply.number(), reply.line);
        return;
    }
    totalSize = content->size();
    // More than the file holds: the server keeps bytes of some other content under this name.
    if (offset > totalSize) {
        failMessage(358, reply.line);
        return;
    }
    // Dot-stuffing must know whether the first byte sent begins a line. When resuming, the byte
    // before the offset tells: in "Hello\r\n.x" at offset 7, byte 6 is a line feed, so the dot
    // gets its second one.
    atLineStart = true;
    if (offset > 0) {
        content->seek(offset - 1);
        atLineStart = content->read(1) == "\n";
    }
    content->seek(offset);
    endsWithCrLf = false;
    bodyFinished = false;
    progressClock.start();
    streaming = true;
    l.info(this) << "Message" << currentId << "body from byte" << offset << "of" << totalSize;
    // Both: after STARTTLS, batches held back for encrypted bytes still waiting are only
    // woken by encryptedBytesWritten, as with TLS from the start.
    connect(socket, &QSslSocket::bytesWritten, this, &QxtSmtpPrivate::onBytesWritten, Qt::UniqueConnection);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &QxtSmtpPrivate::onBytesWritten,
        Qt::UniqueConnection);
    // The first batch has to be sent from here: the signals connected above come only once
    // something has been written.
    streamStep();
}

void QxtSmtpPrivate::onBytesWritten()
{
    if (streaming) {
        streamStep();
    }
}

void QxtSmtpPrivate::endStreaming()
{
    // Also called when no body is going out, as on a disconnect: disconnecting again has no
    // effect, and deleting a null pointer does nothing.
    disconnect(socket, &QSslSocket::encryptedBytesWritten, this, &QxtSmtpPrivate::onBytesWritten);
    disconnect(socket, &QSslSocket::bytesWritten, this, &QxtSmtpPrivate::onBytesWritten);
    streaming = false;
    delete content;
    content = nullptr;
}

// Sends the body one batch per call, called again as the socket reports written bytes, so the
// event loop stays free in between. It first looks for a stop request, then completes a body
// already written, and otherwise reads and sends the next part.
void QxtSmtpPrivate::streamStep()
{
    if (stopList.contains(currentId)) {
        // The content file stays: the server may hold part of it under its name.
        l.info(this) << "Message" << currentId << "stopped";
        endStreaming();
        stopList.removeAll(currentId);
        state = SmtpDisconnected;
        socket->abort();
        return;
    }
    // With TLS, encrypted bytes not yet on the network reduce the next batch, so a slow connection
    // holds back the reading of the file. Without TLS nothing is subtracted.
    const qint64 waiting = socket->isEncrypted() ? socket->encryptedBytesToWrite() : 0;
    if (bodyFinished) {
        // The end mark is written, but the state moves on only when no encrypted bytes wait. A
        // final reply that comes earlier is handled by finalReply(), which ends the streaming
        // itself.
        if (waiting == 0) {
            endStreaming();
            state = BodySent;
            logProgress(true);
        }
        return;
    }
    const qint64 allowance = kBatchSize - waiting;
    if (allowance <= 0) {
        return;
    }
    QByteArray batch;
    // Leaves some room for added dots and the end mark, which are not part of the allowance; a
    // batch that needs more simply grows.
    batch.reserve(int(allowance) + 16);
    while (batch.size() < allowance && !content->atEnd()) {
        const QByteArray chunk = content->read(allowance - batch.size());
        // A read that returns nothing before the end of the file would otherwise repeat forever.
        if (chunk.isEmpty()) {
            break;
        }
        // Counts bytes of the file, without added dots, so that it stays comparable with
        // totalSize.
        offset += chunk.size();
        // Dot-stuffing (RFC 5321 4.5.2): a line that begins with "." gets a second one.
        int from = 0;
        // The search below finds a line feed and a dot only within one chunk. If one chunk ends in
        // "a\n" and the next begins with ".b", atLineStart carries the line start over, and "..b"
        // goes out.
        if (atLineStart && chunk.at(0) == '.') {
            batch += '.';
        }
        // Copies up to and including the line feed, adds a dot and continues at the original one:
        // "a\n.b" is copied as "a\n", ".", ".b", giving "a\n..b".
        for (int dot = chunk.indexOf("\n.", from); dot >= 0; dot = chunk.indexOf("\n.", from)) {
            batch.append(chunk.constData() + from, dot + 1 - from);
            batch += '.';
            from = dot + 1;
        }
        batch.append(chunk.constData() + from, chunk.size() - from);
        atLineStart = chunk.endsWith('\n');
        endsWithCrLf = chunk.endsWith(kCrLf) || (chunk == "\n" && endsWithCrLf);
    }
    if (content->atEnd()) {
        bodyFinished = true;
        // The last line of the file ends the data; a file without a final line end gets one.
        batch += endsWithCrLf ? ".\r\n" : "\r\n.\r\n";
    }
    logProgress(false);
    socket->write(batch);
}

void QxtSmtpPrivate::logProgress(bool force)
{
    // Limits progress to about one log line per second; the end of the body is logged regardless.
    if (force || progressClock.elapsed() >= 1000) {
        progressClock.restart();
        l.info(this) << "Message" << currentId << "sent" << offset << "of" << totalSize << "bytes";
    }
}

void QxtSmtpPrivate::finalReply(const SmtpReplyLine& reply)
{
    if (streaming) {
        // A reply before the body is out: the transaction cannot be kept in step any more.
        endStreaming();
        // If the end mark was already written, this is the normal final reply, just ahead of the
        // socket's report. Otherwise the server has answered in mid-body: the message fails, the
        // connection is aborted, and the other messages stay queued.
        if (!bodyFinished) {
            const int id = pending.isEmpty() ? currentId : pending.first().first;
            if (!pending.isEmpty()) {
                pending.removeFirst();
            }
            state = SmtpDisconnected;
            emit qxt_p().mailFailed(id, reply.number());
            emit qxt_p().mailFailed(id, reply.number(), reply.line);
            socket->abort();
            return;
        }
    }
    if (pending.isEmpty()) {
        return;
    }
    // Id and path are copied before removeFirst() destroys the entry; the path is needed below to
    // delete the content file.
    const int id = pending.first().first;
    const QString path = pending.first().second.contentFilePath();
    pending.removeFirst();
    if (!reply.code.startsWith('2')) {
        l.error(this) << "Message" << id << "refused:" << reply.line;
        emit qxt_p().mailFailed(id, reply.number());
        emit qxt_p().mailFailed(id, reply.number(), reply.line);
    } else {
        // Kept until now, so that a resumed transfer always continues the same bytes.
        QFile::remove(path);
        l.info(this) << "Message" << id << "accepted:" << reply.line;
        // "250 OK id=abc" has "id=" at 7, so the text from 10 on, "abc", is reported. hbMailSent()
        // comes before mailSent(), so a user knows the stored copy when the message is reported as
        // sent.
        const int at = reply.line.indexOf("id=");
        if (at > 0) {
            emit qxt_p().hbMailSent(QString::fromLatin1(reply.line.mid(at + 3)), id);
        }
        emit qxt_p().mailSent(id);
    }
    // The state is not Idle here, so a waiting message is preceded by RSET; with none left,
    // finished() is emitted.
    sendNext();
}
