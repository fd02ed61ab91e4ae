#pragma once

#include "database/contact.h"

#include <QList>
#include <QPointer>
#include <QWizardPage>


class GoogleContactsApi;
class QProgressBar;
class QWebView;
class YahooContactsApi;

// The provider's consent page in a web view; the code the provider shows there is handed to
// its client, whose contacts text moves the wizard on by itself.
class PermissionWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit PermissionWizardPage(QWidget* parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;

signals:
    // The receiver owns the records.
    void contactsReceived(QList<Contact*> contacts);

public slots:
    void processAuthUrl(QString url);
    void onLoadFinished(bool success);
    void processContacts(QString data);

private:
    void initSelectedProvider();
    void showProgressBar();
    void showWebView();

    QWebView* m_webView;
    QProgressBar* m_progressBar;
    bool m_contactsReceived = false;
    QPointer<GoogleContactsApi> m_google;
    QPointer<YahooContactsApi> m_yahoo;
};
