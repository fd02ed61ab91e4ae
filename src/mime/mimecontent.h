#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

class QIODevice;

namespace mimetic {
struct TextEntity;
}

// Pieces of the outgoing MIME text shared by the content file and the export file.

// Bytes as Base64 lines of 76 characters (57 bytes each), each line ending CR LF; the
// last line may be shorter and carries the "=" fill. Empty data gives nothing.
QByteArray splitContent(const QByteArray& data);

// Base64 lines of a byte stream fed in pieces of any size: whole 57-byte groups go
// out as soon as they are complete, the rest waits (less than 57 bytes) for more.
class Base64Lines
{
public:
    // Appends the complete lines of `data` (with what waited before) to `out`.
    void feed(const char* data, qint64 size, QByteArray* out);
    // Appends the last, shorter line when bytes wait; the carry is then empty.
    void finish(QByteArray* out);

private:
    QByteArray m_carry;
};

// A text part: Content-Type `type` with the "charset" parameter, Content-Transfer-Encoding
// base64 and the text's UTF-8 bytes as its body. The caller owns the entity.
mimetic::TextEntity* generateTextEntiry(const QString& text, const QString& type, const QString& charset);

// A stored attachment or image file opened read-only: encrypted under the application
// password first, as a plain file when that fails; null when neither opens.
std::unique_ptr<QIODevice> openAttachmentDevice(const QString& path);

// A header date of the language-neutral form "ddd, dd MMM yyyy hh:mm:ss +0000" in UTC;
// an invalid date gives an empty text.
QByteArray headerDateText(const QDateTime& date);
