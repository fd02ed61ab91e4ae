#pragma once

#include "database/emailenums.h"

#include <QWidget>

class Ui_MessagesListItemWidget;

// One card of the message list; the delegate fills and renders it, it is never shown.
class MessagesListItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MessagesListItemWidget(QWidget* parent = nullptr);
    ~MessagesListItemWidget() override;

    void setAddress(const QString& address);
    QString fromAddress() const;
    void setEmailsCount(int count);
    void setDate(const QString& date);
    QString date() const;
    void setSubject(const QString& subject);
    QString subject() const;
    // Shows the plain excerpt of a message's HTML body.
    void setText(const QString& body);
    // Shows an excerpt already worked out (messageExcerpt).
    void setExcerpt(const QString& excerpt);
    QString text() const;
    void setReadStatus(bool read);
    void setAttachmentStatusPixmap(bool exists);
    void setFavoriteStatus(bool favorite);
    void setImportance(MessageImportance importance);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui_MessagesListItemWidget* m_ui;
};
