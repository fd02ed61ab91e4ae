// POP3 replies: server bytes, cut into pieces, read by the client's line reader and the replies
// of every command (login with and without STLS, STAT, LIST, UIDL, RETR into a message file, DELE,
// DELETE OUTBOX, RSET, QUIT), as the client runs them one after the other.
#include "fuzzsupport.h"
#include "protocols/qxtpop3.h"
#include "protocols/qxtpop3_p.h"
#include "protocols/qxtpop3reply_p.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"

#include <QCoreApplication>
#include <QSslSocket>

#include <memory>
#include <vector>

namespace {
// The public part the replies report to, and a socket that is never connected: what the
// client writes goes nowhere.
QxtPop3* g_client = nullptr;
QSslSocket* g_socket = nullptr;
QString g_messagePath;

// The first byte: bit 0 switches STLS off, bit 1 queues the commands only after the login,
// bit 2 leaves a partial message file for RETR to resume, bit 3 completes a TLS handshake after
// every piece. The rest is what the server sends.
enum Flags { NoStartTls = 1, CommandsAfterLogin = 2, PartialFile = 4, Handshakes = 8 };

void writePartialFile()
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(g_messagePath, keeper->cipherPassword(), keeper->cipherSalt());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write("Subject: partial\r\n\r\nfirst li");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::quiet();
    new QCoreApplication(*argc, *argv);
    g_client = new QxtPop3;
    g_socket = new QSslSocket;
    g_messagePath = FuzzSupport::scratchDir() + QStringLiteral("/message.mime");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int flags = data[0];
    const QByteArray input = FuzzSupport::bytes(data + 1, size - 1);
    QFile::remove(g_messagePath);
    if (flags & PartialFile) {
        writePartialFile();
    }

    QxtPop3Private pop;
    pop.setQxtPublic(g_client);
    pop.socket = g_socket;
    pop.noStartTls = flags & NoStartTls;
    pop.username = "joe";
    pop.password = "secret";
    pop.state = QxtPop3Private::Start;
    // No time-outs: the run is over when the input is.
    std::vector<std::unique_ptr<QxtPop3Reply>> replies;
    replies.emplace_back(new QxtPop3StatReply(0, nullptr));
    replies.emplace_back(new QxtPop3ListReply(0, nullptr));
    replies.emplace_back(new QxtPop3UidlReply(0, nullptr));
    replies.emplace_back(new QxtPop3RetrReply(1, g_messagePath, 0, nullptr));
    replies.emplace_back(new QxtPop3DeleReply(1, 0, nullptr));
    replies.emplace_back(new QxtPop3DeleteOutboxReply(QStringLiteral("uid-1"), 0, nullptr));
    replies.emplace_back(new QxtPop3ResetReply(0, nullptr));
    replies.emplace_back(new QxtPop3QuitReply(0, nullptr));
    bool queued = false;
    const auto queue = [&] {
        queued = true;
        for (const auto& reply : replies) {
            pop.enqueue(reply.get());
        }
    };
    if (!(flags & CommandsAfterLogin)) {
        queue();
    }
    FuzzSupport::feedInPieces(input, [&](const QByteArray& piece) {
        pop.receive(piece);
        if (flags & Handshakes) {
            pop.encrypted();
        }
        if (!queued && pop.state == QxtPop3Private::Ready) {
            queue();
        }
    });
    // The server hangs up: every reply still waiting ends.
    pop.disconnected();
    return 0;
}
