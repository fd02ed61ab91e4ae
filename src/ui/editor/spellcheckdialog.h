#pragma once

#include <QDialog>

namespace Ui {
class SpellCheckDialog;
}

// The spell checker's settings: the dictionary folder and the user's own words,
// written only when the user confirms.
class SpellCheckDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SpellCheckDialog(QWidget* parent = nullptr);
    ~SpellCheckDialog() override;

public slots:
    void changeDictionaryPath();
    void addUserWord();
    void removeUserWord();
    void saveSettings();

private:
    Ui::SpellCheckDialog* ui;
    bool m_changed = false;
};
