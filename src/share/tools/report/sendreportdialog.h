#pragma once

#include "share/tools/report/sendreport.h"

#include <QDialog>

class QPushButton;
class Ui_SendReportDialog;

// "Send Bug Report": the user's description and the logs go to the maker.
class SendReportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SendReportDialog(QWidget* parent = nullptr);
    ~SendReportDialog() override;

    void setUserName(const QString& userName);
    void zipFiles(const QString& dirPath, const QString& nameFilter, const QString& entryPrefix);

    // Tests point the report at a fake endpoint.
    void setReportUrl(const QString& url);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onCancelButtonClicked();
    void onSendButtonClicked();
    void onSendReportFinished(bool error);

private:
    Ui_SendReportDialog* m_ui;
    SendReport m_sendReport;
    QPushButton* m_sendButton;
    QPushButton* m_cancelButton;
};
