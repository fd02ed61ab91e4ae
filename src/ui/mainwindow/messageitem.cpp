#include "ui/mainwindow/messageitem.h"

#include "ui/common/common.h"
#include "ui/common/messageexcerpt.h"

MessageItem::MessageItem() = default;

// The excerpt is kept while the body stays: a page read again brings the same messages.
void MessageItem::setEmail(const Email& email)
{
    m_excerptReady = m_excerptReady && email.emailHtml() == m_email.emailHtml()
        && (!email.emailHtml().isEmpty() || email.emailText() == m_email.emailText());
    m_email = email;
}

QString MessageItem::toAddress() const
{
    QString to;
    QString cc;
    QString bcc;
    buildAddressStringFromList(m_addressList, &to, &cc, &bcc);
    return to;
}

QString MessageItem::text() const
{
    return m_email.emailHtml().isEmpty() ? m_email.emailText() : m_email.emailHtml();
}

// Loading HTML into a document is the costly part of a card, so it runs once.
QString MessageItem::excerpt() const
{
    if (!m_excerptReady) {
        m_excerpt = messageExcerpt(m_email.emailHtml(), m_email.emailText());
        m_excerptReady = true;
    }
    return m_excerpt;
}
