#pragma once

#include <QDialog>

class Ui_KeyActionDialog;

// "Key mismatch": asks how to bring the keystore back in line with the server.
class KeyActionDialog : public QDialog
{
    Q_OBJECT

public:
    enum Action : int {
        NoAction = 0,
        SyncKeystoreAction = 1,
        GenerateKeyAction = 2,
        UploadPublicKeyAction = 3,
        CancelAction = 4,
    };

    static Action requestAction(QWidget* parent, const QString& userName, bool offerUpload);

    explicit KeyActionDialog(QWidget* parent = nullptr);
    ~KeyActionDialog() override;

    Action action() const { return m_action; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onButtonClicked();

private:
    Ui_KeyActionDialog* m_ui;
    Action m_action = NoAction;
};
