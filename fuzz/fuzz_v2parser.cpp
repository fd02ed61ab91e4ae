// Relay line protocol: any stream, cut anywhere, yields the same commands and the same error.
#include "fuzzsupport.h"
#include "share/new_relay/v2parser.h"

#include <QStringList>

#include <cstdlib>

using namespace Relay::V2;

namespace {

// Renders a command as its type name and, per argument, a hash of its bytes, its quint64 value and
// its bool value, so commands compare as plain strings.
QString dump(const Command& command)
{
    QString text = QString::fromLatin1(Command::toStr(command.type()));
    for (const QVariant& arg : command.args()) {
        text += QLatin1Char(' ') + QString::number(qHash(arg.toByteArray())) + QLatin1Char('/')
            + QString::number(arg.value<quint64>()) + QLatin1Char('/') + QString::number(arg.toBool());
    }
    return text;
}

// Called after every piece as well as after the whole feed; popping in queue order and appending
// makes both lists comparable.
void drain(ProtocolParser& parser, QStringList& out)
{
    while (parser.hasCommands()) {
        out << dump(parser.popCommand());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    ProtocolParser whole;
    QStringList wholeCommands;
    whole.feed(input);
    drain(whole, wholeCommands);

    ProtocolParser pieces;
    QStringList pieceCommands;
    // error() tells about the last feed only.
    bool pieceError = false;
    // Empty input never calls the lambda, so the whole feed of nothing must also give no error and
    // no command.
    FuzzSupport::feedInPieces(input, [&](const QByteArray& piece) {
        pieces.feed(piece);
        // Accumulated, or a later good piece would hide an earlier error.
        pieceError = pieceError || pieces.error();
        drain(pieces, pieceCommands);
    });
    if (whole.error() != pieceError || wholeCommands != pieceCommands) {
        std::abort();
    }
    return 0;
}
