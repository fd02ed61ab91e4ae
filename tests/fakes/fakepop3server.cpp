#include "fakepop3server.h"

#include <QTcpSocket>

const char* const FakePop3Server::kGreeting = "+OK FakePop3 ready\r\n";

namespace {
QByteArray answer(const QByteArray& line)
{
    const QByteArray verb = line.split(' ').value(0).toUpper();
    if (verb == "USER") {
        return "+OK\r\n";
    }
    if (verb == "PASS") {
        return "+OK logged in\r\n";
    }
    if (verb == "STAT") {
        return "+OK 0 0\r\n";
    }
    if (verb == "QUIT") {
        return "+OK bye\r\n";
    }
    return "-ERR unknown command\r\n";
}
} // namespace

FakePop3Server::FakePop3Server(QObject* parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            socket->write(kGreeting);
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine().trimmed();
                    socket->write(answer(line));
                    if (line.toUpper() == "QUIT") {
                        socket->disconnectFromHost();
                        return;
                    }
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}
