#pragma once

#include <QDialog>

class Ui_SelectLocationDialog;

// First step of a keystore synchronisation: a local file or the server copy.
class SelectLocationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SelectLocationDialog(QWidget* parent = nullptr);
    ~SelectLocationDialog() override;

    bool useCloud() const;

private:
    Ui_SelectLocationDialog* m_ui;
};
