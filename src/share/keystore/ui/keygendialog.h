#pragma once

#include "share/keystore/ui/randseeder.h"

#include <QDialog>

class Ui_KeyGenDialog;

// "Generate Key Pair": collects mouse movements as entropy before a key pair
// is generated; OK becomes available once enough were seen.
class KeyGenDialog : public QDialog
{
    Q_OBJECT

public:
    static bool generate(QWidget* parent);

    explicit KeyGenDialog(QWidget* parent = nullptr);
    ~KeyGenDialog() override;

private slots:
    void seedStep();
    void seedStopped();

private:
    Ui_KeyGenDialog* m_ui;
    RandSeeder m_seeder;
};
