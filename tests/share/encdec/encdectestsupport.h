#pragma once

#include <QByteArray>
#include <QList>

// Test keys (4096-bit unless named otherwise) and a reader and a writer of the encrypted
// message text built only from its format, with raw OpenSSL calls.
namespace EncDecTest {

// n = 1..4: 4096-bit key pairs (key 4 in PKCS#1 form); 0: a 2048-bit pair.
QByteArray privateKey(int n);
QByteArray publicKey(int n);

// The header lines every encrypted text starts with.
QByteArray textHeader();

// The packet stream of an encrypted text: checks the fixed header and the 72-column lines.
QByteArray streamFromText(const QByteArray& text, bool* ok);
// Base64 text of a stream with the header lines, as the format lays it out.
QByteArray textFromStream(const QByteArray& stream);

struct Packet
{
    int type = 0;
    int version = 0;
    QByteArray body;
};
QList<Packet> splitPackets(const QByteArray& stream, bool* ok);
QByteArray packet(int type, const QByteArray& body);

// Reader: finds the key packet the private key opens (SHA-1 check), then AES-256-CBC per packet.
QByteArray rawDecrypt(const QByteArray& text, const QByteArray& privatePem, bool* ok);
// Writer: key packets for each public key, then the plaintext in 1024-byte data packets.
QByteArray rawEncrypt(const QByteArray& plain, const QList<QByteArray>& publicPems, const QByteArray& sessionKey);
// Data packets only, for a key delivered separately.
QByteArray rawDataPackets(const QByteArray& plain, const QByteArray& sessionKey);
QByteArray rawAes(const QByteArray& data, const QByteArray& sessionKey, bool encrypt, bool* ok);

// Feeds `input` in pieces of random lengths up to `maxPiece` to `feed` and concatenates the results.
template<typename Feed> QByteArray feedInPieces(const QByteArray& input, int maxPiece, quint32 seed, Feed feed);

} // namespace EncDecTest

#include <QRandomGenerator>

template<typename Feed>
QByteArray EncDecTest::feedInPieces(const QByteArray& input, int maxPiece, quint32 seed, Feed feed)
{
    QRandomGenerator random(seed);
    QByteArray output;
    int offset = 0;
    while (offset < input.size()) {
        const int piece = qMin(input.size() - offset, 1 + int(random.bounded(quint32(maxPiece))));
        output += feed(input.mid(offset, piece));
        offset += piece;
    }
    return output;
}
