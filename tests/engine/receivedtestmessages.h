/*
 * Builds complete raw mail messages as byte arrays, so that tests can compare what the engine
 * stores with known input. Header text is written with plain \n and passed through
 * ReceivedMessages::crlf, while attachment data is appended afterwards as wrapped base64. The PDF
 * bytes come from the caller, who keeps them for the comparison. For an encrypted delivery, the
 * inner message is built first, encrypted by the caller and then given its outer header line.
 */
#pragma once

#include "receivedmessages.h"

#include <QByteArray>

// Messages as a POP3 server delivers them to the engine's tests.
namespace ReceivedTest {

// Only the first and last lines have the form of a PDF; the middle is filler from randomBytes, so
// the result is for comparing byte by byte, not for rendering.
inline QByteArray pdfBytes()
{
    return "%PDF-1.4\n" + ReceivedMessages::randomBytes(3000, 7) + "\n%%EOF\n";
}

// Names, Cc, Bcc, ids, importance and a PDF attachment.
inline QByteArray reportMessage(const QByteArray& pdf)
{
    return ReceivedMessages::crlf(
               "Received: from mx.example.com by mail.example.org; Sat, 12 Dec 2026 10:00:05 +0000\n"
               "Date: Sat, 12 Dec 2026 11:00:00 +0100\n"
               "From: Ann Lee <ann@example.com>\n"
               "To: me@example.org\n"
               "Cc: Bob Stone <bob@example.com>, Known <known@example.com>, Ann Lee <ann@example.com>\n"
               "Bcc: me@example.org\n"
               "Subject: Quarterly report\n"
               "Message-ID: <m1@example.com>\n"
               "In-Reply-To: <p0@example.com>\n"
               "References: <p0@example.com> <p1@example.com>\n"
               "Importance: high\n"
               "MIME-Version: 1.0\n"
               "Content-Type: multipart/mixed; boundary=\"b1\"\n"
               "\n"
               "--b1\n"
               "Content-Type: text/plain; charset=utf-8\n"
               "\n"
               "See the report.\n"
               "--b1\n"
               "Content-Type: application/pdf; name=\"report.pdf\"\n"
               "Content-Disposition: attachment; filename=\"report.pdf\"\n"
               "Content-Transfer-Encoding: base64\n"
               "\n")
        + ReceivedMessages::wrappedBase64(pdf) + "--b1--\r\n";
}

// Flags itself as spam; no Message-ID.
inline QByteArray spamFlaggedMessage()
{
    // There are no MIME headers, so the body counts as plain text; the empty line is what ends the
    // header.
    return ReceivedMessages::crlf("Date: Sat, 12 Dec 2026 12:00:00 +0000\n"
                                  "From: Promo <promo@shop.example>\n"
                                  "To: me@example.org\n"
                                  "Subject: Offer\n"
                                  "X-Spam-Flag: YES\n"
                                  "\n"
                                  "Buy now.\n");
}

// From an address that the tests put on the block list.
inline QByteArray blockedSenderMessage()
{
    // Nothing but the sender address marks this message, so it has to agree with the entry a test
    // blocks.
    return ReceivedMessages::crlf("Date: Sat, 12 Dec 2026 13:00:00 +0000\n"
                                  "From: blocked@spam.example\n"
                                  "To: me@example.org\n"
                                  "Subject: Blocked\n"
                                  "Message-ID: <m3@spam.example>\n"
                                  "\n"
                                  "Hello.\n");
}

// The message inside an end-to-end encrypted delivery: ids, a Cc and a PDF attachment.
inline QByteArray secretMessage(const QByteArray& from, const QByteArray& pdf, const QByteArray& extraHeader = {})
{
    // Both arguments go into the header as they are. The sender must be a full From value without
    // a line break, and extraHeader must be empty or whole lines each ending in \n, or
    // MIME-Version would run on from its last line.
    return ReceivedMessages::crlf("Date: Sat, 12 Dec 2026 08:59:00 +0000\n"
                                  "From: "
               + from
               + "\n"
                 "To: pro@example.org\n"
                 "Cc: Dan <dan@example.com>\n"
                 "Subject: Secret plans\n"
                 "Message-ID: <s1@example.com>\n"
                 "In-Reply-To: <s0@example.com>\n"
                 "References: <s0@example.com>\n"
               + extraHeader
               + "MIME-Version: 1.0\n"
                 "Content-Type: multipart/mixed; boundary=\"s1\"\n"
                 "\n"
                 "--s1\n"
                 "Content-Type: text/plain; charset=utf-8\n"
                 "\n"
                 "Meet at noon.\n"
                 "--s1\n"
                 "Content-Type: application/pdf; name=\"plan.pdf\"\n"
                 "Content-Disposition: attachment; filename=\"plan.pdf\"\n"
                 "Content-Transfer-Encoding: base64\n"
                 "\n")
        + ReceivedMessages::wrappedBase64(pdf) + "--s1--\r\n";
}

// As the service delivers an end-to-end encrypted message: the delivery's own header
// line, then the encrypted text.
inline QByteArray delivered(const QByteArray& encryptedText)
{
    // This line skips crlf and so carries its own \r\n. No empty line follows it, so encryptedText
    // must begin with its own header lines.
    return "Received: from mx.example.com by mail.example.org; Sat, 12 Dec 2026 09:00:05 +0000\r\n" + encryptedText;
}

} // namespace ReceivedTest
