#pragma once

#include <QWidget>

class OtherSettings;
class QCheckBox;
class QSpinBox;

// An account's clean-up rule for its mail server: remove messages some days after they were
// fetched, and remove them when they are deleted from Trash. The settings dialog stores it.
class OtherSettingsForm : public QWidget
{
    Q_OBJECT

public:
    explicit OtherSettingsForm(QWidget* parent = nullptr);

    void fillUi();
    void setUiDefaults();
    void readFromUi(OtherSettings* settings) const;

private:
    QCheckBox* m_removeAfterCheckBox;
    QSpinBox* m_removeAfterSpinBox;
    QCheckBox* m_removeTrashedCheckBox;
};
