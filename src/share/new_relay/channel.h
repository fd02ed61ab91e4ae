#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace Relay {

// A bidirectional pipe of byte chunks; every chunk handed on is acknowledged
// by its consumer, which is what the producers use as flow control.
class Channel : public QObject
{
    Q_OBJECT

public:
    explicit Channel(QObject* parent = nullptr)
        : QObject(parent)
    { }

public slots:
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QByteArray peek() = 0;
    virtual QByteArray recv() = 0;
    virtual bool send(const QByteArray& chunk) = 0;
    virtual QString lastError() const = 0;
    virtual void sendError(const QString& message) = 0;

signals:
    void connected();
    void newData();
    void dataSent();
    void closed();
    void error(const QString& message);
};

} // namespace Relay
