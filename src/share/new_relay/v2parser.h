/*
 * Defines the commands of the relay protocol and the parser that extracts them from a byte stream.
 * A reader calls feed() with each block, checks error(), then takes commands with popCommand()
 * while hasCommands() is true. Commands stay queued across calls, but the error fields are reset
 * by each feed(), so they have to be read before the next one.
 */
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QQueue>
#include <QScopedPointer>
#include <QString>
#include <QVariant>

namespace Relay {
namespace V2 {

// Largest payload a DATA, ERROR, FAIL or PEER_ERROR may carry.
constexpr quint64 kMaxChunkLength = 0x40000;

// The values index the keyword table of the parser's source, so they run from 0 without gaps and
// in the same order.
enum CommandType : int {
    BEGIN_SESSION = 0,
    CLOSED,
    CODE,
    CONNECT_TO,
    CONNECTED,
    CONNECTION,
    DATA,
    DISCONNECT,
    DISCONNECTED,
    ERROR,
    FAIL,
    GET_CLIENTS,
    GET_CONNECTIONS,
    HELLO,
    KEEP_ALIVE,
    KEEP,
    OK,
    PEER_ERROR,
    QUIT,
    TRANS,
    WATCH
};

class Command
{
public:
    explicit Command(CommandType type);
    Command(CommandType type, const QList<QVariant>& args);
    Command(const Command& other) = default;
    Command& operator=(const Command& other) = default;

    CommandType type() const { return m_type; }
    const QList<QVariant>& args() const { return m_args; }
    int argCount() const { return m_args.size(); }

    // The index must be below argCount(). A value that cannot be converted to T comes back as a
    // default-constructed T.
    template<typename T> T arg(int index) const { return m_args.at(index).value<T>(); }

    static const char* toStr(CommandType type);
    static bool isPayloadCommand(CommandType type);

    bool serialize(QIODevice* device) const;

private:
    CommandType m_type;
    QList<QVariant> m_args;
};

// Turns arbitrary blocks of the incoming stream into commands. Any split of
// the stream into blocks yields the same commands.
class ProtocolParser
{
public:
    ProtocolParser();
    ~ProtocolParser();

    void feed(const char* data, qint64 size);
    void feed(const QByteArray& data) { feed(data.constData(), data.size()); }

    bool hasCommands() const { return !m_commands.isEmpty(); }
    // Requires hasCommands(), as a QQueue must not be dequeued when empty.
    Command popCommand() { return m_commands.dequeue(); }

    bool error() const { return m_error; }
    QByteArray errorLine() const { return m_errorLine; }
    QString errorMessage() const { return m_errorMessage; }

private:
    struct State;

    void pushCommand(CommandType type);
    void setError(const QString& message);

    QQueue<Command> m_commands;
    QList<QVariant> m_args;
    bool m_error = false;
    QByteArray m_errorLine;
    QString m_errorMessage;
    QScopedPointer<State> m_state;
};

} // namespace V2
} // namespace Relay
