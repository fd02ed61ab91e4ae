/*
 * Builds the contact form and moves texts between its widgets and a private Contact copy. The
 * widgets are created in a vector indexed like contactFields(), so filling and reading are loops
 * over that table, with the notes handled apart because they use a multi-line editor. For an
 * existing contact, setContact is called after construction; it fills the form and in doing so
 * triggers the same e-mail checks as typing. The copy takes over the form's values only when the
 * dialog is accepted.
 */
#include "ui/addressbook/contactpropertiesdialog.h"

#include "engine/manager.h"
#include "ui/addressbook/contactfields.h"
#include "utils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {
// Limits in characters. The line edits enforce theirs through setMaxLength, while the notes limit
// is applied by limitTextLengthOfNotes.
const int kMaxFieldLength = 256;
const int kMaxAddressLength = 1024;
const int kMaxNotesLength = 1000;
// Past this count the editor drops blocks from the top: pasting 25 lines into an empty field keeps
// the last 20.
const int kMaxNotesBlocks = 20;
const char kResourcePrefixOfImages[] = ":/res/images/";
const char kResourceIconEditContact[] = "edit-contact.png";

// Object names of the fields, indexed like contactFields().
const char* const kFieldObjectNames[] = { "lineEditFirstName", "lineEditMiddleName", "lineEditLastName",
    "lineEditCompany", "lineEditJobTitle", "lineEditEmailHome", "lineEditEmailWork", "lineEditEmailOther",
    "lineEditDisplayAs", "lineEditPhoneNumberWork", "lineEditPhoneNumberMobile", "lineEditPhoneNumberHome",
    "lineEditPhoneNumberOther", "lineEditFax", "lineEditPager", "lineEditAddress", "plainTextEditNotes" };

// The order in which the fields are filled from a contact.
const int kWriteOrder[] = { FirstNameField, MiddleNameField, LastNameField, CompanyField, JobTitleField,
    EmailHomeField, EmailWorkField, EmailOtherField, DisplayAsField, WorkPhoneField, MobilePhoneField,
    HomePhoneField, OtherPhoneField, FaxField, PagerField, AddressField };

// Creates a label tied to its input widget, which must therefore exist before the label is made.
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}
} // namespace

ContactPropertiesDialog::ContactPropertiesDialog(int addressBookId, QWidget* parent)
    : QDialog(parent)
    , m_addressBookComboBox(new QComboBox(this))
    , m_fieldEdits(ContactFieldCount, nullptr)
    , m_notesEdit(new QPlainTextEdit(this))
    , m_buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    // Has to run first: it creates the line edits that the connections below look up, and those
    // entries are null until then.
    buildForm();
    // A new form has no home address yet. From here on the button changes only through
    // validateEmail.
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    initAddressBooks(addressBookId);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The form is read back on acceptance only, so after Cancel getContact still returns the
    // record as it was. Being connected here, this slot runs before one that a caller connects
    // directly to the same signal later.
    connect(this, &QDialog::accepted, this, &ContactPropertiesDialog::readFromUi);
    // The three fields share one slot, which finds out through sender() which of them changed.
    for (int field : { EmailHomeField, EmailWorkField, EmailOtherField }) {
        connect(m_fieldEdits.at(field), &QLineEdit::textChanged, this, &ContactPropertiesDialog::validateEmail);
    }
    connect(m_notesEdit, &QPlainTextEdit::textChanged, this, &ContactPropertiesDialog::limitTextLengthOfNotes);
}

// Creates one line edit and files it under its field index, the place where every later lookup
// expects it.
QLineEdit* ContactPropertiesDialog::addField(int field, int maxLength)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(kFieldObjectNames[field]));
    edit->setMaxLength(maxLength);
    m_fieldEdits[field] = edit;
    return edit;
}

void ContactPropertiesDialog::buildForm()
{
    setWindowTitle(tr("New Contact"));
    setWindowIcon(QIcon(QStringLiteral(":/res/images/add-new-contact.png")));
    resize(447, 536);
    m_addressBookComboBox->setObjectName(QStringLiteral("addressBookComboBox"));
    m_addressBookComboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_notesEdit->setObjectName(QLatin1String(kFieldObjectNames[NotesField]));
    m_notesEdit->setMaximumBlockCount(kMaxNotesBlocks);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    // NotesField is the last index, so this covers all the single-line fields. The edits must
    // exist before the layout code below asks for them.
    for (int field = 0; field < NotesField; ++field) {
        addField(field, field == AddressField ? kMaxAddressLength : kMaxFieldLength);
    }
    const auto edit = [this](int field) { return m_fieldEdits.at(field); };

    auto* bookRow = new QHBoxLayout;
    bookRow->addWidget(buddyLabel(tr("Contact address book"), m_addressBookComboBox, this));
    bookRow->addWidget(m_addressBookComboBox);

    auto* info = new QGroupBox(tr("Contact Info"), this);
    auto* infoGrid = new QGridLayout(info);
    // Each entry gives the cell of the label, and the edit goes one column to the right: Company
    // at row 0, column 2 has its edit in column 3.
    const struct {
        const char* label;
        int field;
        int row;
        int column;
    } infoCells[] = { { "First Name:", FirstNameField, 0, 0 }, { "Company:", CompanyField, 0, 2 },
        { "Middle Name:", MiddleNameField, 1, 0 }, { "Job Title:", JobTitleField, 1, 2 },
        { "Last Name:", LastNameField, 2, 0 }, { "Display As:", DisplayAsField, 2, 2 } };
    for (const auto& cell : infoCells) {
        infoGrid->addWidget(buddyLabel(tr(cell.label), edit(cell.field), info), cell.row, cell.column);
        infoGrid->addWidget(edit(cell.field), cell.row, cell.column + 1);
    }
    infoGrid->addWidget(buddyLabel(tr("Address:"), edit(AddressField), info), 3, 0);
    // Spans three columns, 1 to 3, to end level with the right-hand edits of the rows above.
    infoGrid->addWidget(edit(AddressField), 3, 1, 1, 3);

    auto* emails = new QGroupBox(tr("Email Addresses"), this);
    auto* emailGrid = new QGridLayout(emails);
    // The red asterisk marks the one field that must be filled before OK is available.
    emailGrid->addWidget(
        buddyLabel(tr("Home:") + QStringLiteral("<span style=\" color:#ff0000;\">*</span>"), edit(EmailHomeField),
            emails),
        0, 0);
    emailGrid->addWidget(edit(EmailHomeField), 0, 1);
    emailGrid->addWidget(buddyLabel(tr("Work:"), edit(EmailWorkField), emails), 1, 0);
    emailGrid->addWidget(edit(EmailWorkField), 1, 1);
    emailGrid->addWidget(buddyLabel(tr("Other:"), edit(EmailOtherField), emails), 2, 0);
    emailGrid->addWidget(edit(EmailOtherField), 2, 1);

    auto* phones = new QGroupBox(tr("Phone Numbers"), this);
    auto* phoneGrid = new QGridLayout(phones);
    // Same scheme as the contact info cells: the label in the given column, the edit in the next.
    const struct {
        const char* label;
        int field;
        int row;
        int column;
    } phoneCells[] = { { "Mobile:", MobilePhoneField, 1, 0 }, { "Fax:", FaxField, 1, 2 },
        { "Work:", WorkPhoneField, 2, 0 }, { "Pager:", PagerField, 2, 2 }, { "Home:", HomePhoneField, 3, 0 },
        { "Other:", OtherPhoneField, 3, 2 } };
    for (const auto& cell : phoneCells) {
        phoneGrid->addWidget(buddyLabel(tr(cell.label), edit(cell.field), phones), cell.row, cell.column);
        phoneGrid->addWidget(edit(cell.field), cell.row, cell.column + 1);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bookRow);
    layout->addWidget(info);
    layout->addWidget(emails);
    layout->addWidget(phones);
    layout->addWidget(buddyLabel(tr("Other Notes:"), m_notesEdit, this));
    layout->addWidget(m_notesEdit);
    layout->addWidget(m_buttonBox);

    // Follows the layout on screen rather than the field indexes; the phones go down the left
    // column (mobile, work, home) and then down the right one.
    const int tabOrder[] = { FirstNameField, MiddleNameField, LastNameField, CompanyField, JobTitleField,
        DisplayAsField, AddressField, EmailHomeField, EmailWorkField, EmailOtherField, MobilePhoneField,
        WorkPhoneField, HomePhoneField, FaxField, PagerField, OtherPhoneField };
    // Each step links a widget to the one before it, so the chain runs unbroken from the address
    // book box through the fields to the notes and the buttons.
    QWidget* previous = m_addressBookComboBox;
    for (int field : tabOrder) {
        setTabOrder(previous, edit(field));
        previous = edit(field);
    }
    setTabOrder(previous, m_notesEdit);
    setTabOrder(m_notesEdit, m_buttonBox);
}

// Lists the books a contact can be put in, leaving out collected ones. The combo box selects its
// first item by itself, so that stays the choice when the wanted id is 0 or belongs to a skipped
// book. If the read fails the box stays empty.
void ContactPropertiesDialog::initAddressBooks(int addressBookId)
{
    bool ok = false;
    const QList<AddressBook> books = Manager::instance()->addressBookList(&ok);
    if (!ok) {
        return;
    }
    for (const AddressBook& book : books) {
        if (book.isCollected()) {
            continue;
        }
        m_addressBookComboBox->addItem(book.name(), book.id());
        if (book.id() == addressBookId) {
            // The item just added is the last one, hence count minus one.
            m_addressBookComboBox->setCurrentIndex(m_addressBookComboBox->count() - 1);
        }
    }
}

void ContactPropertiesDialog::setContact(const Contact& contact)
{
    setWindowTitle(tr("Edit Contact"));
    setWindowIcon(QIcon(QLatin1String(kResourcePrefixOfImages) + QLatin1String(kResourceIconEditContact)));
    // The whole record is copied, so data without a widget in this form survives the edit and
    // comes back through getContact.
    m_contact = contact;
    // Setting the texts fires textChanged on the e-mail fields that change, and that is how OK
    // becomes available for a contact with a valid home address.
    writeToUi();
    const int index = m_addressBookComboBox->findData(contact.addressBookId());
    // The book is not found when it is a collected one or when the list could not be read. The box
    // then stays enabled, and on OK the contact takes the book selected there.
    if (index >= 0) {
        m_addressBookComboBox->setCurrentIndex(index);
        m_addressBookComboBox->setEnabled(false);
    }
}

void ContactPropertiesDialog::writeToUi()
{
    // The notes are missing from this order because their entry in m_fieldEdits is null.
    for (int field : kWriteOrder) {
        m_fieldEdits.at(field)->setText((m_contact.*contactFields().at(field).get)());
    }
    m_notesEdit->setPlainText(m_contact.notes());
}

void ContactPropertiesDialog::readFromUi()
{
    // With no book in the box the current data is invalid and toInt gives 0.
    m_contact.setAddressBookId(m_addressBookComboBox->currentData().toInt());
    // Stops before NotesField, whose line edit pointer is null.
    for (int field = 0; field < NotesField; ++field) {
        (m_contact.*contactFields().at(field).set)(m_fieldEdits.at(field)->text());
    }
    m_contact.setNotes(m_notesEdit->toPlainText());
}

// Colours the changed field and updates the OK button. It works only as a slot: called directly,
// sender() is null and nothing happens.
void ContactPropertiesDialog::validateEmail()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit) {
        return;
    }
    const QString text = edit->text();
    // Empty passes because the work and other addresses are optional.
    const bool passes = text.isEmpty() || isWholeEmailAddress(text);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, passes ? Qt::black : Qt::red);
    edit->setPalette(palette);
    QPushButton* ok = m_buttonBox->button(QDialogButtonBox::Ok);
    ok->setEnabled(passes);
    // The home address is mandatory. When it is cleared, its empty text passes the test above and
    // enables OK, and this step disables it again.
    if (m_fieldEdits.at(EmailHomeField)->text().isEmpty()) {
        ok->setEnabled(false);
    }
}

// Cuts the notes after the change has happened, since QPlainTextEdit has no maximum length of its
// own. A paste that brings the text to 1200 characters is cut to the first 1000.
void ContactPropertiesDialog::limitTextLengthOfNotes()
{
    const QString text = m_notesEdit->toPlainText();
    if (text.length() <= kMaxNotesLength) {
        return;
    }
    // This emits textChanged again and re-enters the slot; the text is then exactly at the limit,
    // so the inner call returns at once.
    m_notesEdit->setPlainText(text.left(kMaxNotesLength));
    // Replacing the text puts the cursor at the start, so it is moved to the end for typing to go
    // on there.
    m_notesEdit->moveCursor(QTextCursor::End);
}
