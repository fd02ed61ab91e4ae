#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The application-wide settings: the inbox and outbox check intervals, remote content in
// messages, and the application password (kept on disk or typed at start, set or changed).
// A password change is recorded at once and applied by the next start.
class ApplicationSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ApplicationSettingsDialog(QWidget* parent = nullptr);

    bool isRemoteContentAllowed() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    bool writeAppSettingsToDb();
    void setOkButtonState();
    void changePassword();

private:
    bool readAppSettingsFromDb();
    void passwordAlreadyChanged();
    // The save-to-disk choice of the OK pass; false when the checker could not be rewritten.
    bool applySavePassword(bool save);

    QSpinBox* m_spinBoxInbox;
    QSpinBox* m_spinBoxOutbox;
    QGroupBox* m_passwordSettingsGroupBox;
    QCheckBox* m_savePasswordCheckBox;
    QPushButton* m_changePasswordBtn;
    QLabel* m_passwordAlreadyChangedLabel;
    QCheckBox* m_checkBoxAllowRemoteContent;
    QPushButton* m_okButton;
};
