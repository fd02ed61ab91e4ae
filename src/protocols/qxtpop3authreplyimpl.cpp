/*
 * Steps through the login, one dialog() call per event, with m_state naming what is awaited: 0 the
 * start, 1 the STLS answer, 2 the end of the TLS handshake, 3 the USER answer, 4 the PASS answer,
 * 5 nothing more. Returned bytes are sent by the caller, and an empty result sends nothing. With
 * STLS switched off, the path goes from 0 straight to 3.
 */
#include "protocols/qxtpop3authreplyimpl_p.h"

#include "protocols/qxtpop3_p.h"
#include "protocols/qxtpop3reply_p.h"

#include <QSslSocket>

QxtPop3AuthReplyImpl::QxtPop3AuthReplyImpl(QxtPop3ReplyPrivate& reply, QxtPop3Private* pop)
    : QxtPop3ReplyImpl(reply)
    , m_pop(pop)
    , m_noStartTls(pop->noStartTls)
{
}

QByteArray QxtPop3AuthReplyImpl::dialog(QByteArray line)
{
    switch (m_state) {
    case 0:
        // Checked before STLS, so bad credentials end the login with nothing written to the
        // server.
        if (!QxtPop3::isSafeCredential(m_pop->username) || !QxtPop3::isSafeCredential(m_pop->password)) {
            refused("user name or password holds a line break or NUL");
            break;
        }
        if (!m_noStartTls) {
            m_state = 1;
            return buildCmd("STLS", QByteArray());
        }
        m_state = 3;
        return buildCmd("USER", m_pop->username);
    case 1:
        if (line.isEmpty()) {
            break;
        }
        logStatus("STLS", line);
        if (isAnswerOK(line)) {
            m_state = 2;
            // Nothing is sent now: USER must wait for the handshake. The private encrypted() slot
            // then calls dialog() with an empty line, which lands in state 2.
            m_pop->socket->startClientEncryption();
            break;
        }
        qWarning("startTLS doesn't seem to be supported");
        m_state = 5;
        m_reply.finish(QxtPop3Reply::Failed);
        // The session cannot be protected as asked: the owner learns it
        // as a TLS failure, then the connection is dropped.
        m_pop->startTlsRefused(line.simplified());
        m_pop->socket->disconnectFromHost();
        break;
    case 2:
        m_state = 3;
        return buildCmd("USER", m_pop->username);
    case 3:
    case 4:
        if (line.isEmpty()) {
            break;
        }
        logStatus(m_state == 3 ? "USER" : "PASS", line);
        if (!isAnswerOK(line)) {
            refused(line);
        } else if (m_state == 3) {
            m_state = 4;
            return buildCmd("PASS", m_pop->password);
        } else {
            m_state = 5;
            // Finishing first makes the client Ready and starts the next queued command, all
            // before the owner hears authenticated().
            m_reply.finish(QxtPop3Reply::OK);
            m_pop->authenticated();
        }
        break;
    default:
        break;
    }
    return QByteArray();
}

void QxtPop3AuthReplyImpl::refused(const QByteArray& line)
{
    // In state 5 dialog() ignores whatever lines still arrive.
    m_state = 5;
    m_reply.finish(QxtPop3Reply::Failed);
    // Reported before the disconnect, so the owner sees the refusal and not a lost connection.
    m_pop->authenticationFailed(line.simplified());
    m_pop->socket->disconnectFromHost();
}
