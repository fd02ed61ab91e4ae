#pragma once

#include "protocols/qxtpop3_p.h"
#include "protocols/qxtpop3replyimpl_p.h"

#include <QString>

class CryptFileDevice;

// CAPA for the resume capability (once per session), then RETR into the
// message file (encrypted at rest), appending to a partial file when the
// server can resume.
class QxtPop3RetrReplyImpl : public QxtPop3ReplyImpl
{
public:
    QxtPop3RetrReplyImpl(QxtPop3ReplyPrivate& reply, int which, const QString& filePath);
    ~QxtPop3RetrReplyImpl() override;
    QByteArray dialog(QByteArray line) override;
    int takeLines(const char* data, int size) override;
    void ended() override;

    QString filePath() const { return m_filePath; }
    QString fileError() const { return m_fileError; }

private:
    enum State { Start, CapaSent, CapaList, RetrSent, Receiving, Draining, Done };

    QxtPop3Capabilities& capabilities();
    void noteCapabilities(QxtPop3Capabilities::State state);
    // CAPA when the session has not asked yet, otherwise the retrieval itself.
    QByteArray afterCapabilities();
    QByteArray request();
    bool openFile();
    // False when the file could not be written whole.
    bool closeFile();
    // The system's words for why the file could not be written or opened.
    QString fileFailure() const;
    // Ends the reply, after the message's end line, with the file's failure `what`.
    void failOnFile(const char* what);
    void removeFile();
    void receive(const QByteArray& line);
    // Message bytes, un-stuffed, to the file; the reply drains when the file refuses them.
    void hold(const char* data, qint64 length);
    static bool isEndLine(const QByteArray& line);

    int m_which;
    QString m_filePath;
    CryptFileDevice* m_file = nullptr;
    qint64 m_held = 0;
    bool m_resumable = false;
    QxtPop3Capabilities m_ownCapabilities;
    QString m_drainError;
    QString m_fileError; // the system's words for a file that could not be written or read
};
