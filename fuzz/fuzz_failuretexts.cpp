// The failure texts that quote outside words (a POP3 refusal at every stage of a session, an SMTP
// server's refusal of the connection, of a message, its recipient or its sender, a message's
// subject, an address, a file name) on their way to the widgets that show them. Checked on every
// input: the server's words are one line of at most 200 characters, cut between characters, with
// no control in them, and quoting them again changes nothing; a message box is asked to show
// each text as plain text; a tool tip of it shows every '<', '>' and '&' of the text as written
// and makes Qt's rich-text engine load nothing.
//
// Input: the server's reply, then optionally, after a byte 0x1E each, the subject and the address
// (UTF-8).
#include "engine/mailsenderworker.h"
#include "fuzzsupport.h"
#include "protocols/pop3protocolmanager.h"
#include "protocols/protocolmanager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/controls/tooltiptext.h"

#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace {
// A document that notes what it is asked to load instead of loading it.
class NotingDocument : public QTextDocument
{
public:
    bool asked = false;

protected:
    QVariant loadResource(int, const QUrl&) override
    {
        asked = true;
        return QVariant();
    }
};

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "failuretexts oracle: %s\n", what);
    std::abort();
}

bool breaksTheLine(ushort c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f
        || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

void checkWords(const QByteArray& reply)
{
    const QString words = ProtocolManager::serverWords(reply);
    if (words.size() > 200) {
        finding("the server's words are longer than 200 characters");
    }
    for (int i = 0; i < words.size(); ++i) {
        const QChar c = words.at(i);
        if (breaksTheLine(c.unicode())) {
            finding("a control or line break in the server's words");
        }
        if (c.isHighSurrogate() && (i + 1 == words.size() || !words.at(i + 1).isLowSurrogate())) {
            finding("half of a surrogate pair in the server's words");
        }
    }
    if (ProtocolManager::serverWords(words.toUtf8()) != words) {
        finding("the server's words change when quoted again");
    }
}

int count(const QString& text, QChar c)
{
    return int(text.count(c));
}

void checkShown(const QString& text)
{
    Qt::TextFormat format = Qt::AutoText;
    DialogSeam::setMessageBoxResponder([&format](const DialogSeam::MessageBoxRequest& request) {
        format = request.textFormat;
        return QMessageBox::Ok;
    });
    DialogSeam::messageBox(
        nullptr, QMessageBox::Warning, QString(), text, text, QMessageBox::Ok, QMessageBox::NoButton);
    DialogSeam::setMessageBoxResponder({});
    if (format != Qt::PlainText) {
        finding("a message box is asked to read the text as markup");
    }
    const QString tip = ToolTipText::fromPlainText(text);
    if (text.isEmpty() || !Qt::mightBeRichText(tip)) {
        if (tip != text) {
            finding("a tool tip shown as plain text is not the text");
        }
        return;
    }
    NotingDocument document;
    document.setHtml(tip);
    const QString shown = document.toPlainText();
    if (document.asked) {
        finding("a tool tip makes the rich-text engine load something");
    }
    for (QChar c : { QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('&') }) {
        if (count(shown, c) != count(text, c)) {
            finding("a tool tip does not show the text's markup characters as written");
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::quiet();
    FuzzSupport::guiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = FuzzSupport::bytes(data, size).split('\x1e');
    const QByteArray reply = parts.value(0);
    const QString subject = QString::fromUtf8(parts.value(1));
    const QString address = QString::fromUtf8(parts.value(2));
    const QString host = QStringLiteral("mail.example");
    checkWords(reply);

    QStringList texts;
    using Refused = Pop3ProtocolManager::Refused;
    for (Refused what :
        { Refused::Connection, Refused::Session, Refused::Login, Refused::Listing, Refused::Retrieval }) {
        texts << Pop3ProtocolManager::refusalText(what, host, reply);
    }
    texts << ProtocolManager::serverRefusedText(host, reply);
    texts << MailSenderWorker::notSentText(subject, MailSenderWorker::refusedCause(reply));
    texts << MailSenderWorker::notSentText(subject, MailSenderWorker::recipientRefusedCause(address, reply));
    texts << MailSenderWorker::notSentText(subject, MailSenderWorker::senderRefusedCause(address, reply));
    texts << Pop3ProtocolManager::savingFailedText(address);
    for (const QString& text : qAsConst(texts)) {
        checkShown(text);
    }
    return 0;
}
