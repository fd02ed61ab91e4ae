/*
 * Lets the user enter a sender, tick address book contacts and type further addresses.
 * loadContacts() fills the tree when the page is entered; verifyAddresses() runs at every change
 * of the typed text, parses it into m_typedContacts and colours it, and onAddButtonClicked() moves
 * the parsed entries into the tree as checked rows. The tree thus holds both kinds of contact, and
 * checkedContacts() reads the selection from it into m_checkedContacts, which validatePage() sends
 * on.
 */
#include "ui/contactsimport/invitewizardpage.h"

#include "database/contact.h"
#include "engine/manager.h"
#include "ui/contactsimport/invitelist.h"
#include "utils.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTreeWidget>

namespace {
struct ColourRange
{
    int start;
    int length;
    QColor colour;
};

bool matchesWhole(const char* pattern, const QString& text)
{
    QRegExp expression { QLatin1String(pattern) };
    return expression.exactMatch(text);
}

QString bracketedAddress(const QString& entry)
{
    const int open = entry.lastIndexOf(QLatin1Char('<'));
    return entry.mid(open + 1, entry.size() - open - 2);
}

// indexIn() looks for a match from any position, while matchesWhole() demands that the match span
// the text.
bool containsAddress(const QString& text)
{
    return QRegExp(QLatin1String(regexEmail)).indexIn(text) >= 0;
}
} // namespace

InviteWizardPage::InviteWizardPage(QWidget* parent)
    : QWizardPage(parent)
    , m_fromLineEdit(new QLineEdit(this))
    , m_toLineEdit(new QLineEdit(this))
    , m_addBtn(new QPushButton(tr("Add"), this))
    , m_selectAllBtn(new QPushButton(tr("Select All"), this))
    , m_clearAllBtn(new QPushButton(tr("Clear All"), this))
    , m_contactsTreeWidget(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("inviteWizardPage"));
    setTitle(tr("Invite Your Contacts"));
    setSubTitle(tr("Select the contacts you want to invite to use BrevantMail and/or enter email address of contacts "
                   "not in your Address Book in the Send invites to: field below"));
    resize(510, 359);
    m_fromLineEdit->setObjectName(QStringLiteral("fromLineEdit"));
    m_toLineEdit->setObjectName(QStringLiteral("toLineEdit"));
    m_addBtn->setObjectName(QStringLiteral("addBtn"));
    m_selectAllBtn->setObjectName(QStringLiteral("selectAllBtn"));
    m_clearAllBtn->setObjectName(QStringLiteral("clearAllBtn"));
    m_contactsTreeWidget->setObjectName(QStringLiteral("contactsTreeWidget"));
    m_addBtn->setAutoDefault(true);
    m_addBtn->setDefault(true);
    m_addBtn->setEnabled(false);
    ContactsInviter::setUpList(m_contactsTreeWidget);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Send invites from:"), this), 0, 0);
    grid->addWidget(m_fromLineEdit, 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Send invites to:"), this), 1, 0);
    grid->addWidget(m_toLineEdit, 1, 1);
    grid->addWidget(m_addBtn, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_selectAllBtn);
    buttons->addWidget(m_clearAllBtn);
    grid->addLayout(buttons, 2, 0, 1, 3);
    grid->addWidget(m_contactsTreeWidget, 3, 0, 1, 3);
    setTabOrder(m_fromLineEdit, m_toLineEdit);
    setTabOrder(m_toLineEdit, m_addBtn);
    setTabOrder(m_addBtn, m_selectAllBtn);
    setTabOrder(m_selectAllBtn, m_clearAllBtn);
    setTabOrder(m_clearAllBtn, m_contactsTreeWidget);

    // The field name belongs to the whole wizard; isComplete() reads the sender back through it.
    registerField(QStringLiteral("from"), m_fromLineEdit);
    connect(m_fromLineEdit, &QLineEdit::textChanged, this, &InviteWizardPage::completeChanged);
    connect(m_toLineEdit, &QLineEdit::textChanged, this, &InviteWizardPage::verifyAddresses);
    connect(m_contactsTreeWidget, &QTreeWidget::clicked, this, &InviteWizardPage::completeChanged);
    connect(m_addBtn, &QPushButton::clicked, this, &InviteWizardPage::onAddButtonClicked);
    connect(m_selectAllBtn, &QPushButton::clicked, this, &InviteWizardPage::selectAllContacts);
    connect(m_clearAllBtn, &QPushButton::clicked, this, &InviteWizardPage::clearAllContacts);
}

void InviteWizardPage::initializePage()
{
    loadContacts();
}

void InviteWizardPage::loadContacts()
{
    // Drops the typed rows as well as those of an earlier visit.
    m_contactsTreeWidget->clear();
    const QList<Contact> contacts = Manager::instance()->contactsList();
    for (const Contact& contact : contacts) {
        QString fullName = contact.firstName();
        if (!contact.lastName().isEmpty()) {
            fullName += QLatin1Char(' ') + contact.lastName();
        }
        // One contact gives up to three rows: with a home and a work address but no other, it
        // gives two under the same name.
        for (const QString& email : { contact.emailHome(), contact.emailWork(), contact.emailOther() }) {
            if (!email.isEmpty() && !ContactsInviter::isBrevantAccount(email)) {
                ContactsInviter::addContact(m_contactsTreeWidget, email, fullName, Qt::Unchecked);
            }
        }
    }
}

void InviteWizardPage::cleanupPage()
{
    m_contactsTreeWidget->scrollToTop();
    m_fromLineEdit->clear();
    m_toLineEdit->clear();
    ContactsInviter::clearAllContacts(m_contactsTreeWidget);
    m_addressesValid = true;
}

void InviteWizardPage::selectAllContacts()
{
    ContactsInviter::selectAllContacts(m_contactsTreeWidget);
    emit completeChanged();
}

void InviteWizardPage::clearAllContacts()
{
    ContactsInviter::clearAllContacts(m_contactsTreeWidget);
    emit completeChanged();
}

void InviteWizardPage::verifyAddresses()
{
    const QString text = m_toLineEdit->text();
    const QStringList parts = text.split(QRegularExpression(QStringLiteral(",\\s?")), Qt::SkipEmptyParts);
    // Empty text counts as valid, so that nobody has to type an address; the Add button checks for
    // entries separately.
    m_addressesValid = true;
    m_typedContacts.clear();
    QList<ColourRange> ranges;
    int position = 0;
    for (int i = 0; i < parts.size(); ++i) {
        QString entry = parts.at(i);
        // A display name holding a comma stays one entry with the address that follows it.
        while (!containsAddress(entry) && i + 1 < parts.size()) {
            const QString withBlank = entry + QStringLiteral(", ") + parts.at(i + 1);
            // The split dropped the separator, so the form that really occurs in the text is put
            // back; otherwise the search for the entry further down would fail.
            entry = text.indexOf(withBlank, position) >= 0 ? withBlank : entry + QLatin1Char(',') + parts.at(i + 1);
            ++i;
        }
        entry = entry.simplified();
        const bool plain = matchesWhole(regexEmail, entry);
        const bool aliased = !plain && matchesWhole(regexEmailWithAlias, entry);
        if (!plain && !aliased) {
            m_addressesValid = false;
        }
        // The address of an aliased entry is the one in the brackets, even when the name holds another.
        const InviteContact contact = aliased
            ? InviteContact(bracketedAddress(entry), getAliasFromAddressString(entry))
            : InviteContact(entry, QString());
        // A repeated address is added once, though each occurrence still gets its colour.
        if (!m_typedContacts.contains(contact)) {
            m_typedContacts.append(contact);
        }
        const int found = text.indexOf(entry, position);
        if (found >= 0) {
            position = found;
            ranges.append({ position, int(entry.size()), plain || aliased ? QColor(Qt::black) : QColor(Qt::red) });
            position += entry.size();
        }
    }
    QList<QInputMethodEvent::Attribute> attributes;
    for (const ColourRange& range : qAsConst(ranges)) {
        QTextCharFormat format;
        format.setForeground(range.colour);
        // QLineEdit has no call to colour parts of its text, so the formats go in as an input
        // method event, whose starts count from the cursor: start 22 with the cursor at 29 becomes
        // -7. The empty preedit string leaves the text itself alone.
        attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat,
            range.start - m_toLineEdit->cursorPosition(), range.length, format));
    }
    QInputMethodEvent event(QString(), attributes);
    QCoreApplication::sendEvent(m_toLineEdit, &event);
    const bool canAdd = !parts.isEmpty() && m_addressesValid;
    m_addBtn->setEnabled(canAdd);
    // A default button answers the Enter key, so Add gives up that role while there is nothing to
    // add.
    m_addBtn->setDefault(canAdd);
}

void InviteWizardPage::onAddButtonClicked()
{
    for (int k = 0; k < m_typedContacts.size(); ++k) {
        const InviteContact& contact = m_typedContacts.at(k);
        // Inserting at k puts the typed contacts above the present rows in the order typed.
        ContactsInviter::insertContact(k, m_contactsTreeWidget, contact.email(), contact.fullName(), Qt::Checked);
    }
    // Must follow the loop: clearing the text triggers verifyAddresses(), which empties
    // m_typedContacts and disables the Add button.
    m_toLineEdit->clear();
    emit completeChanged();
}

QList<InviteContact> InviteWizardPage::checkedContacts() const
{
    m_checkedContacts = ContactsInviter::checkedContacts(m_contactsTreeWidget);
    return m_checkedContacts;
}

bool InviteWizardPage::isComplete() const
{
    // The tree is read last, so m_checkedContacts is refreshed only when the first two conditions
    // hold.
    return m_addressesValid && !field(QStringLiteral("from")).toString().isEmpty() && !checkedContacts().isEmpty();
}

bool InviteWizardPage::validatePage()
{
    emit inviteContacts(m_checkedContacts);
    return true;
}
