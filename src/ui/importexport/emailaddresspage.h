#pragma once

#include <QWizardPage>

class QLineEdit;

// The address of the external mailbox: complete when the text (blanks simplified) is one
// address and nothing else; handed on as typed.
class EmailAddressPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit EmailAddressPage(QWidget* parent = nullptr);

    QString emailAddress() const;
    bool isComplete() const override { return m_complete; }
    int nextId() const override { return 2; }

private slots:
    void validateEmail();

private:
    QLineEdit* m_emailLineEdit;
    bool m_complete = false;
};
