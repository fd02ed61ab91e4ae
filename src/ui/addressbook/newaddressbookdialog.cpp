/*
 * Prompts for a book name and writes it into the AddressBook value the dialog holds. Each text
 * change decides whether OK is enabled, and pressing OK checks the cleaned-up name against the
 * books the Manager lists before the dialog accepts. To rename, the caller passes the book in
 * before showing the dialog; in both modes the held book is read back after acceptance.
 */
#include "ui/addressbook/newaddressbookdialog.h"

#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const int kMaxNameLength = 30;
} // namespace

NewAddressBookDialog::NewAddressBookDialog(QWidget* parent)
    : QDialog(parent)
    , m_lineEdit(new QLineEdit(this))
    , m_okBtn(new QPushButton(tr("OK"), this))
    , m_cancelBtn(new QPushButton(tr("Cancel"), this))
{
    setWindowTitle(tr("Add New Address Book"));
    setWindowIcon(QIcon(QStringLiteral(":/res/images/add-book.png")));
    resize(362, 71);
    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    m_okBtn->setObjectName(QStringLiteral("okBtn"));
    m_cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    m_lineEdit->setPlaceholderText(tr("Enter Book Name..."));
    m_lineEdit->setMaxLength(kMaxNameLength);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Book Name:"), this));
    nameRow->addWidget(m_lineEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okBtn);
    buttons->addWidget(m_cancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addLayout(buttons);

    m_okBtn->setEnabled(false);
    connect(m_okBtn, &QPushButton::clicked, this, &NewAddressBookDialog::readNameFromUi);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_lineEdit, &QLineEdit::textChanged, this, &NewAddressBookDialog::activateOkButton);
}

void NewAddressBookDialog::setAddressBook(const AddressBook& book)
{
    m_addressBook = book;
    // setText emits textChanged, so a name that is not blank enables OK without the user typing.
    m_lineEdit->setText(book.name());
    setWindowTitle(tr("Enter new Address book name"));
}

void NewAddressBookDialog::activateOkButton()
{
    m_okBtn->setEnabled(!m_lineEdit->text().simplified().isEmpty());
}

void NewAddressBookDialog::readNameFromUi()
{
    // Trims the ends and collapses inner whitespace, so "  My   Book " is compared and kept as "My
    // Book".
    const QString name = m_lineEdit->text().simplified();
    bool ok = false;
    const QList<AddressBook> books = Manager::instance()->addressBookList(&ok);
    // Without the list a duplicate cannot be ruled out, so the dialog stays open and the held book
    // is unchanged.
    if (!ok) {
        return;
    }
    for (const AddressBook& book : books) {
        // The match is exact and case-sensitive. A renamed book is in the list too, so confirming
        // its unchanged name is refused.
        if (book.name() == name) {
            DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
                tr("Book Name '%1' already exists!").arg(name), QMessageBox::Ok);
            return;
        }
    }
    m_addressBook.setName(name);
    accept();
}
