// On-demand benchmark (not run by CI): relay throughput beside a direct
// loopback copy, and the parser's speed on a stream of DATA commands.
// Usage: bench_relay [megabytes, default 20]

#include "share/new_relay/connectionmanager.h"
#include "share/new_relay/v2parser.h"

#include "fakerelayserver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

namespace {

// Counts what arrives and quits the loop once the expected amount is in.
class Sink : public QTcpServer
{
public:
    // Set together with received at the start of each run, as one sink serves both measurements.
    qint64 expected = 0;
    qint64 received = 0;
    // Points to a loop on the stack of sendThrough and is null outside a run, when there is
    // nothing to quit.
    QEventLoop* loop = nullptr;

    Sink()
    {
        // Port 0 lets the system choose a free port, which callers read back with serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                received += socket->readAll().size();
                if (received >= expected && loop) {
                    loop->quit();
                }
            });
        });
    }
};

// Returns megabytes of 10^6 bytes per second, connection setup included, so 20 MB in 0.5 s gives
// 40. The result is 0 if the byte count does not match, as when the ten-minute limit ends the loop
// early.
double sendThrough(quint16 port, Sink& sink, const QByteArray& payload)
{
    sink.expected = payload.size();
    sink.received = 0;
    QEventLoop loop;
    sink.loop = &loop;
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QTcpSocket client;
    QElapsedTimer timer;
    timer.start();
    client.connectToHost(QHostAddress::LocalHost, port);
    // The socket is still connecting; it buffers the payload and sends it once the loop runs.
    client.write(payload);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    sink.loop = nullptr;
    return sink.received == payload.size() ? payload.size() / 1e6 / seconds : 0.0;
}

double parserSpeed(int megabytes)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QByteArray chunk(0x8000, 'd');
    quint64 id = 1;
    // Each command carries 32768 data bytes plus its header, so 200 MB takes at most 6104
    // commands. The stream is built before the timer starts.
    while (buffer.size() < qint64(megabytes) * 1000 * 1000) {
        Relay::V2::Command(Relay::V2::DATA,
            { QVariant::fromValue<quint64>(id++), QVariant::fromValue<quint64>(quint64(chunk.size())), chunk })
            .serialize(&buffer);
    }
    const QByteArray stream = buffer.data();
    Relay::V2::ProtocolParser parser;
    QElapsedTimer timer;
    timer.start();
    int commands = 0;
    for (int at = 0; at < stream.size(); at += 65536) {
        // Pieces of 64 KiB do not line up with the commands, so the parser has to keep partial
        // commands between calls. qMin shortens the last piece.
        parser.feed(stream.constData() + at, qMin(65536, stream.size() - at));
        while (parser.hasCommands()) {
            parser.popCommand();
            ++commands;
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return commands > 0 ? stream.size() / 1e6 / seconds : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    QTextStream out(stdout);
    const QByteArray payload(megabytes * 1000 * 1000, 'p');

    Sink sink;
    FakeRelayServer relay;
    relay.start();
    // The relayed run ends in the same sink as the direct one, so the two differ only in the path
    // taken.
    relay.addLocalService("SINK", sink.serverPort());
    Relay::ConnectionManager manager;
    QEventLoop ready;
    QObject::connect(&manager, &Relay::ConnectionManager::connected, &ready, &QEventLoop::quit);
    manager.connectToRelay(QHostAddress(QHostAddress::LocalHost), relay.port());
    // Waits for the link first, since the manager drops local connections made before it is ready.
    ready.exec();
    const quint16 forward = manager.addForward(1, "SINK");

    const double direct = sendThrough(sink.serverPort(), sink, payload);
    const double relayed = sendThrough(forward, sink, payload);
    out << megabytes << " MB direct loopback copy: " << direct << " MB/s\n";
    out << megabytes << " MB forward port -> relay -> local service: " << relayed << " MB/s\n";
    out << "parser on 200 MB of 32 KiB DATA commands: " << parserSpeed(200) << " MB/s\n";
    return 0;
}
