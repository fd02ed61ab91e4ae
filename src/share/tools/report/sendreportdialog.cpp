/*
 * Collects a description from the user and drives a SendReport with it. Sending swaps the text
 * page for a progress page and starts the report; its finished signal shows the outcome and closes
 * the dialog, while Cancel stops the report and closes without a message of its own. Log files and
 * the user name are passed in beforehand, and showing the dialog again resets it for a new text.
 */
#include "sendreportdialog.h"

#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "share/tools/sysinfotool.h"
#include "ui_sendreportdialog.h"

#include <QCoreApplication>

static Log::Logger l("SendReportDialog");

SendReportDialog::SendReportDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui_SendReportDialog)
    , m_sendReport(this)
{
    m_ui->setupUi(this);
    m_ui->progressbar->setLabel(tr("Sending report..."));
    m_sendButton = m_ui->leftButton;
    m_cancelButton = m_ui->rightButton;
    m_sendButton->setText(tr("Send"));
    m_cancelButton->setText(tr("Cancel"));
    m_sendButton->setDefault(true);
    connect(m_sendButton, &QPushButton::clicked, this, &SendReportDialog::onSendButtonClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &SendReportDialog::onCancelButtonClicked);
    connect(&m_sendReport, &SendReport::finished, this, &SendReportDialog::onSendReportFinished);
}

SendReportDialog::~SendReportDialog()
{
    // The widgets belong to the dialog and go with it; this frees just the object that holds
    // pointers to them.
    delete m_ui;
}

void SendReportDialog::setUserName(const QString& userName)
{
    m_sendReport.setUserName(userName);
}

void SendReportDialog::zipFiles(const QString& dirPath, const QString& nameFilter, const QString& entryPrefix)
{
    // Sending takes files out of the queue, so another report from the same dialog needs them
    // queued again.
    m_sendReport.zipFiles(dirPath, nameFilter, entryPrefix);
}

void SendReportDialog::setReportUrl(const QString& url)
{
    m_sendReport.setReportUrl(url);
}

void SendReportDialog::showEvent(QShowEvent* event)
{
    // An earlier report leaves the progress page showing and the Send button disabled.
    m_ui->stackedWidget->setCurrentIndex(0);
    m_ui->messageTextEdit->clear();
    m_sendButton->setEnabled(true);
    QDialog::showEvent(event);
}

void SendReportDialog::onCancelButtonClicked()
{
    l.trace(this) << "SendReportDialog::onCancelButtonClicked()";
    m_sendReport.cancel();
    close();
}

void SendReportDialog::onSendButtonClicked()
{
    l.trace(this) << "SendReportDialog::onSendButtonClicked()";
    const QString text = m_ui->messageTextEdit->toPlainText();
    if (text.isEmpty()) {
        DialogSeam::messageBox(this, QMessageBox::Information, tr("Message"),
            tr("Please describe your problems in detail"), QMessageBox::Ok);
        return;
    }
    // Packing handles events while it runs, so an enabled button could be clicked again during the
    // report.
    m_sendButton->setEnabled(false);
    m_ui->stackedWidget->setCurrentIndex(1);
    // Lets the progress page appear before send, which packs the files before it returns.
    QCoreApplication::processEvents();
    m_sendReport.setAppName(QCoreApplication::applicationName());
    m_sendReport.setOS(SysInfoTool::os());
    m_sendReport.setAppVersion(QCoreApplication::applicationVersion());
    m_sendReport.send(text);
}

void SendReportDialog::onSendReportFinished(bool error)
{
    l.trace(this) << "SendReportDialog::onSendReportFinished(bool)" << error;
    if (error) {
        DialogSeam::messageBox(
            this, QMessageBox::Critical, tr("Error"), tr("Error sending report. Try again later."), QMessageBox::Ok);
    } else {
        DialogSeam::messageBox(
            this, QMessageBox::Information, tr("Thank you"), tr("Thank you for your feedback"), QMessageBox::Ok);
    }
    close();
}
