#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QTextEdit;

// The compose window: a top-level window owned by its parent (it goes with it). It offers the
// active accounts as senders, the recipients, the subject and the message text.
class SendMailForm : public QWidget
{
    Q_OBJECT

public:
    explicit SendMailForm(QWidget* parent);

    // The active accounts' addresses as senders (item data: account id). A profile id above 0
    // selects that account and puts its signature for new messages into the text; 0 selects none.
    void fillProfiles(int profileId);
    // Recipients chosen in the address book; the subject is next to fill.
    void setAddressesFromBook(const QString& addresses);

private:
    void insertSignature(int profileId);

    QComboBox* m_fromComboBox;
    QLineEdit* m_toEdit;
    QLineEdit* m_subjectEdit;
    QTextEdit* m_textEdit;
};
