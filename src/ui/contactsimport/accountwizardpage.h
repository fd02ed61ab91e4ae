#pragma once

#include "database/contact.h"

#include <QList>
#include <QWizardPage>


class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The import's source: a web-mail provider or a CSV file, read when the page is left.
class AccountWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit AccountWizardPage(QWidget* parent = nullptr);

    bool validatePage() override;
    int nextId() const override;

signals:
    // The receiver owns the records.
    void contactsReceived(QList<Contact*> contacts);

public slots:
    void selectCsvFile();
    void importSourceChanged(QAbstractButton* radioButton);

private:
    QRadioButton* m_mailProviderRadioBtn;
    QComboBox* m_mailProviderComboBox;
    QRadioButton* m_csvRadioBtn;
    QPushButton* m_browsePushBtn;
    QLineEdit* m_csvPathLineEdit;
    QProgressBar* m_progressBar;
    QButtonGroup* m_buttonGroup;
};
