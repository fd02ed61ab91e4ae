/*
 * Leads the user through a provider's consent page and turns the outcome into contact records.
 * initSelectedProvider() asks the chosen client for an address, processAuthUrl() loads it, and
 * onLoadFinished() looks in each loaded page for the code to give back to the client. The client's
 * text then reaches processContacts(), which sends the parsed records out and moves the wizard on.
 * Both clients are created on demand, kept for further runs and deleted by cleanupPage().
 */
#include "ui/contactsimport/permissionwizardpage.h"

#include "contactsimport/contactstext.h"
#include "contactsimport/googlecontactsapi.h"
#include "contactsimport/yahoocontactsapi.h"
#include "database/contact.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {
Log::Logger l("ContactsImporter");

void warn(QWidget* parent, const QString& text)
{
    DialogSeam::messageBox(parent, QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}
} // namespace

PermissionWizardPage::PermissionWizardPage(QWidget* parent)
    : QWizardPage(parent)
    , m_webView(new QWebView(this))
    , m_progressBar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("permissionWizardPage"));
    setTitle(tr("Request Permission"));
    setSubTitle(tr("Log in to your account. You will need to give permission for BrevantMail to retrieve your contacts "
                   "from your account. Please note, BrevantMail does not keep a copy of your contacts or do anything "
                   "with them except to import them into your BrevantMail account. You will be asked by Google to "
                   "give us permission to do this. We respect and defend your privacy."));
    resize(400, 300);
    m_webView->setObjectName(QStringLiteral("webView"));
    m_webView->setUrl(QUrl(QStringLiteral("about:blank")));
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // Equal limits turn the bar into a busy indicator, as the length of the fetch is unknown.
    m_progressBar->setRange(0, 0);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_webView);
    layout->addWidget(m_progressBar);
    connect(m_webView, &QWebView::loadFinished, this, &PermissionWizardPage::onLoadFinished);
}

void PermissionWizardPage::initializePage()
{
    initSelectedProvider();
}

void PermissionWizardPage::initSelectedProvider()
{
    const int provider = field(QStringLiteral("account_index")).toInt();
    if (provider == 0) {
        l.debug(this) << "gmail";
        // Creating and connecting happen once per client; connecting again on each run would
        // deliver every result several times.
        if (!m_google) {
            m_google = new GoogleContactsApi(this);
            connect(m_google, &GoogleContactsApi::authUrl, this, &PermissionWizardPage::processAuthUrl);
            connect(m_google, &GoogleContactsApi::contactsParsed, this, &PermissionWizardPage::processContacts);
        }
        m_google->requestAuthUrl(QString());
    } else if (provider == 1) {
        l.debug(this) << "yahoo";
        if (!m_yahoo) {
            m_yahoo = new YahooContactsApi(this);
            connect(m_yahoo, &YahooContactsApi::authUrl, this, &PermissionWizardPage::processAuthUrl);
            connect(m_yahoo, &YahooContactsApi::contactsParsed, this, &PermissionWizardPage::processContacts);
        }
        m_yahoo->requestAuthUrl();
    }
}

void PermissionWizardPage::processAuthUrl(QString url)
{
    m_webView->load(QUrl(url));
}

void PermissionWizardPage::onLoadFinished(bool success)
{
    // A failed load leaves the page as it is.
    if (!success) {
        return;
    }
    QWebFrame* frame = m_webView->page()->mainFrame();
    // Login and consent pages on the way have neither element, so they pass through here without
    // effect. Google's code sits in the value attribute of an input, Yahoo's in the text of a
    // span.
    const QWebElement code = frame->findFirstElement(QStringLiteral("input#code"));
    if (!code.isNull()) {
        if (m_google) {
            m_google->processAuthCode(code.attribute(QStringLiteral("value")));
            showProgressBar();
        }
        return;
    }
    const QWebElement shortCode = frame->findFirstElement(QStringLiteral("span#shortCode"));
    if (!shortCode.isNull() && m_yahoo) {
        m_yahoo->processAuthCode(shortCode.toPlainText());
        showProgressBar();
    }
}

void PermissionWizardPage::showProgressBar()
{
    m_webView->hide();
    m_progressBar->show();
}

void PermissionWizardPage::showWebView()
{
    m_progressBar->hide();
    // Removes the page that showed the code, so it does not reappear when the view is shown again.
    m_webView->setHtml(QString(), QUrl());
    m_webView->show();
}

void PermissionWizardPage::processContacts(QString data)
{
    // Empty text means no contacts and is told apart from the error marker, which is compared as a
    // whole; anything else is parsed as contact data.
    if (data.isEmpty()) {
        warn(this, tr("Specifying account hasn't contacts"));
        wizard()->reject();
    } else if (data == ContactsImporter::contactParseError()) {
        l.debug(this) << "contacts parse error";
        warn(this, tr("There was an internal error. Please, try later."));
        wizard()->reject();
    } else {
        // Set before completeChanged(), since the wizard answers that signal by calling
        // isComplete().
        m_contactsReceived = true;
        emit completeChanged();
        // The records, now the receiver's, have to arrive before next() so that the confirm page
        // has its rows when it appears.
        emit contactsReceived(ContactsImporter::parseContactsData(data));
        l.debug(this) << "contacts received";
        // next() calls validatePage(), which resets m_contactsReceived, so a return to this page
        // needs a new fetch before it is complete.
        wizard()->next();
    }
    showWebView();
    // A fresh consent page waits behind the confirm page for another run.
    initSelectedProvider();
}

void PermissionWizardPage::cleanupPage()
{
    showWebView();
    // The provider's login does not outlive a return to the source page.
    QNetworkAccessManager* network = m_webView->page()->networkAccessManager();
    QNetworkCookieJar* oldJar = network->cookieJar();
    // Read before the jar is replaced: setCookieJar() deletes an old jar that is the manager's
    // child, and the pointer must not be used after that. A jar with another parent is left alone
    // by the manager and is freed here instead.
    const bool ownedByNetwork = oldJar->parent() == network;
    network->setCookieJar(new QNetworkCookieJar);
    if (!ownedByNetwork) {
        oldJar->deleteLater();
    }
    // Deleting sets the QPointer to null, so the next initSelectedProvider() builds and connects a
    // new client. A client that was never created is null, and deleting it does nothing.
    delete m_google;
    delete m_yahoo;
}

bool PermissionWizardPage::validatePage()
{
    m_contactsReceived = false;
    return true;
}

bool PermissionWizardPage::isComplete() const
{
    return m_contactsReceived;
}

int PermissionWizardPage::nextId() const
{
    // Equals ImportContactsWizard::ConfirmPage; the two have to change together.
    return 2;
}
