#pragma once

#include "protocols/qxtpop3replyimpl_p.h"

class QxtPop3Private;

// The login made at the greeting: STLS unless switched off, then USER and PASS.
class QxtPop3AuthReplyImpl : public QxtPop3ReplyImpl
{
public:
    QxtPop3AuthReplyImpl(QxtPop3ReplyPrivate& reply, QxtPop3Private* pop);
    QByteArray dialog(QByteArray line) override;

private:
    void refused(const QByteArray& line);

    QxtPop3Private* m_pop;
    bool m_noStartTls;
};
