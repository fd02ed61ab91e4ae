#pragma once

#include <QSet>
#include <QTcpServer>

namespace Relay {

class Channel;
class ChannelSocketWrapper;

// A forward port: a listener on 127.0.0.1 whose accepted connections are
// handed on as channels.
class LocalSocket : public QTcpServer
{
    Q_OBJECT

public:
    explicit LocalSocket(QObject* parent = nullptr);
    ~LocalSocket() override;

    void stop();

signals:
    void newConnection(Relay::Channel* channel);

private slots:
    void onNewConnection();
    void onDisconnected();

private:
    QSet<ChannelSocketWrapper*> m_wrappers;
};

} // namespace Relay
