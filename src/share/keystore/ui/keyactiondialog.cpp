/*
 * Asks the user for one of several key actions and returns the choice. requestAction() runs the
 * dialog modally and then reads m_action, which the button and close handlers set before the
 * dialog ends; the result of exec() plays no part.
 */
#include "keyactiondialog.h"

#include "share/tools/log/logger.h"
#include "ui_keyactiondialog.h"

#include <QCloseEvent>

static Log::Logger l("KeyActionDialog");

namespace {
const char kUserNameStyle[] = "font-size:12pt; font-weight:600;";
const char kSignature[]
    = "static KeyActionDialog::Action KeyActionDialog::requestAction(QWidget *, const QString &, bool)";
} // namespace

// A free function outside the namespace, because Q_INIT_RESOURCE cannot be used inside one.
static void initKeystoreUiResources()
{
    // The resources live in a static library: make sure the linker keeps them.
    Q_INIT_RESOURCE(keystoreui);
}

KeyActionDialog::Action KeyActionDialog::requestAction(QWidget* parent, const QString& userName, bool offerUpload)
{
    l.debug(nullptr) << kSignature << "BEGIN";
    if (!parent) {
        l.error(nullptr) << "parent widget is null";
    }
    KeyActionDialog dialog(parent);
    dialog.m_ui->labelUserName->setStyleSheet(QLatin1String(kUserNameStyle));
    // Shows a name containing markup characters literally.
    dialog.m_ui->labelUserName->setTextFormat(Qt::PlainText);
    dialog.m_ui->labelUserName->setText(userName);
    if (!offerUpload) {
        dialog.m_ui->uploadRadionButton->hide();
    }
    dialog.exec();
    l.debug(nullptr) << kSignature << "END";
    return dialog.m_action;
}

KeyActionDialog::KeyActionDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui_KeyActionDialog)
{
    // Must precede setupUi(), so that the form finds its resources registered.
    initKeystoreUiResources();
    m_ui->setupUi(this);
    connect(m_ui->applyButton, &QPushButton::clicked, this, &KeyActionDialog::onButtonClicked);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &KeyActionDialog::onButtonClicked);
}

KeyActionDialog::~KeyActionDialog()
{
    delete m_ui;
}

void KeyActionDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Closing the window counts as cancelling.
    m_action = CancelAction;
}

void KeyActionDialog::onButtonClicked()
{
    // Both buttons share this slot, so the sender tells them apart.
    if (sender() == m_ui->cancelButton) {
        m_action = CancelAction;
        reject();
        return;
    }
    if (m_ui->importRadioButton->isChecked()) {
        m_action = SyncKeystoreAction;
    } else if (m_ui->generateRadioButton->isChecked()) {
        m_action = GenerateKeyAction;
    } else if (m_ui->uploadRadionButton->isChecked()) {
        m_action = UploadPublicKeyAction;
    } else {
        // With no option chosen, the dialog stays open.
        return;
    }
    accept();
}
