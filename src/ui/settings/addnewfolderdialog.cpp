/*
 * Collects one folder name in a line edit and hands it back through getName. The constructor
 * connects the user's edits to activateOkButton, which enables OK once the field holds more than
 * blanks, and connects OK to readNameFromUi, which either refuses the name and stays open or keeps
 * it and accepts. For a rename, setName fills the field first.
 */
#include "ui/settings/addnewfolderdialog.h"

#include "share/tools/controls/dialogseam.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QVBoxLayout>

namespace {
const int kMaxNameLength = 30;
// The standard folders' names, compared in lower case; Favorite and Important may be reused.
const char* const kFolderReservedNames[] = { "inbox", "outbox", "drafts", "sent", "spam", "trash" };
} // namespace

AddNewFolderDialog::AddNewFolderDialog(QWidget* parent)
    : QDialog(parent)
    , m_lineEdit(new QLineEdit(this))
    , m_okBtn(new QPushButton(tr("OK"), this))
    , m_cancelBtn(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("AddNewFolderDialog"));
    setWindowTitle(tr("Folder Name Dialog"));
    resize(305, 71);
    auto* label = new QLabel(tr("Folder Name:"), this);
    label->setObjectName(QStringLiteral("label"));
    m_lineEdit->setObjectName(QStringLiteral("lineEditFolderName"));
    m_okBtn->setObjectName(QStringLiteral("okBtn"));
    m_cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    m_lineEdit->setMaxLength(kMaxNameLength);
    m_lineEdit->setPlaceholderText(tr("Enter Folder Name..."));

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(label);
    nameRow->addWidget(m_lineEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okBtn);
    buttons->addWidget(m_cancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addLayout(buttons);

    m_okBtn->setEnabled(false);
    connect(m_okBtn, &QPushButton::clicked, this, &AddNewFolderDialog::readNameFromUi);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Only the user's edits count: a name put in by setName leaves OK as it is.
    connect(m_lineEdit, &QLineEdit::textEdited, this, &AddNewFolderDialog::activateOkButton);
    m_lineEdit->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("^\\w[\\w\\s]+"), Qt::CaseSensitive), this));
}

void AddNewFolderDialog::setName(const QString& name)
{
    // Kept from the start, so getName still gives the old name when the rename is cancelled.
    m_name = name;
    m_lineEdit->setText(name);
    m_lineEdit->selectAll();
}

// The name is simplified before the test: "Sent " becomes "Sent", then "sent", and is refused,
// while "My   Mail" is kept as "My Mail". A refusal returns with the dialog open and m_name
// unchanged.
void AddNewFolderDialog::readNameFromUi()
{
    const QString name = m_lineEdit->text().simplified();
    const QString lower = name.toLower();
    for (const char* reserved : kFolderReservedNames) {
        if (lower == QLatin1String(reserved)) {
            DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
                tr("You can't create folder with reserved folder name"), QMessageBox::Ok);
            return;
        }
    }
    m_name = name;
    accept();
}

void AddNewFolderDialog::activateOkButton()
{
    // This tests the same simplified form that readNameFromUi stores, so a click on OK cannot
    // store an empty name.
    m_okBtn->setEnabled(!m_lineEdit->text().simplified().isEmpty());
}
