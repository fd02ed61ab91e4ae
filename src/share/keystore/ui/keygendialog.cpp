/*
 * Keeps OK locked until the seeder has gathered its target of steps, moving the progress bar along
 * with it.
 */
#include "keygendialog.h"

#include "ui_keygendialog.h"

#include <QPushButton>

namespace {
const int kEntropyTarget = 1024;
}

bool KeyGenDialog::generate(QWidget* parent)
{
    KeyGenDialog dialog(parent);
    dialog.setWindowState(Qt::WindowMaximized);
    // True needs OK, which is locked until seeding is complete.
    return dialog.exec() == QDialog::Accepted;
}

KeyGenDialog::KeyGenDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui_KeyGenDialog)
{
    m_ui->setupUi(this);
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    // Connected before seeding starts, so that no step is missed.
    connect(&m_seeder, &RandSeeder::step, this, &KeyGenDialog::seedStep);
    connect(&m_seeder, &RandSeeder::stopped, this, &KeyGenDialog::seedStopped);
    m_seeder.startSeeding({ m_ui->label, m_ui->progressBar, m_ui->buttonBox }, kEntropyTarget);
}

KeyGenDialog::~KeyGenDialog()
{
    delete m_ui;
}

void KeyGenDialog::seedStep()
{
    m_ui->progressBar->setValue(m_ui->progressBar->value() + 1);
}

void KeyGenDialog::seedStopped()
{
    // Seeding can stop without being complete; OK then stays locked.
    if (!m_seeder.isCompleted()) {
        return;
    }
    m_ui->label->setText(tr("Please press OK Button to generate the key pair"));
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
}
