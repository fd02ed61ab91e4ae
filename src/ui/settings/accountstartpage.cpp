/*
 * Shows a title and action buttons for one account and passes each click on as a signal. The only
 * state behind it is m_profileId, where 0 stands for no account: updatePage sets it, and updateUi
 * derives the title and the visible buttons from it. Clicks arrive in the slots, which send the id
 * along where the action concerns an existing account. Renaming and deleting a folder take a
 * detour through pickCustomFolder, which asks for the folder in a dialog before anything is
 * emitted.
 */
#include "ui/settings/accountstartpage.h"

#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/settings/selectcustomfolderdialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

static Log::Logger l("AccountStartPage");

namespace {
const char kSectionStyle[] = "QLabel { background-color : #e6e6e6;}";
const char kButtonStyle[] = "QToolButton:hover{color:#0099ff;}";
const int kBoldWeight = 75;

QGroupBox* flatGroupBox(const QString& name, QWidget* parent)
{
    auto* box = new QGroupBox(parent);
    box->setObjectName(name);
    box->setFlat(true);
    return box;
}

// Works on a copy of the widget's font and sets it back, so family and size are kept and only the
// weight changes.
void setBold(QWidget* widget)
{
    QFont font = widget->font();
    font.setWeight(kBoldWeight);
    widget->setFont(font);
}
} // namespace

AccountStartPage::AccountStartPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AccountStartPage"));
    resize(709, 537);
    auto* layout = new QVBoxLayout(this);
    m_labelAccountTitle = new QLabel(this);
    m_labelAccountTitle->setObjectName(QStringLiteral("labelAccountTitle"));
    // It names the account's address.
    m_labelAccountTitle->setTextFormat(Qt::PlainText);
    setBold(m_labelAccountTitle);
    setFontSizeForWidget(m_labelAccountTitle, FontSize17);
    layout->addWidget(m_labelAccountTitle);
    layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));

    // Holds both the message and the folder group, so updateUi can hide everything that needs an
    // account with one call.
    m_groupBoxWrapper = flatGroupBox(QStringLiteral("groupBoxWrapper"), this);
    auto* wrapperLayout = new QHBoxLayout(m_groupBoxWrapper);
    wrapperLayout->setSpacing(0);
    wrapperLayout->setContentsMargins(0, 0, 0, 0);

    QGroupBox* messages = flatGroupBox(QStringLiteral("groupBoxMessageActions"), m_groupBoxWrapper);
    auto* messagesLayout = new QVBoxLayout(messages);
    messagesLayout->setContentsMargins(0, 0, 0, 0);
    // sectionLabel and actionButton create their widgets as children of the page. Adding them to a
    // group's layout moves them into that group box, and that is why they disappear along with the
    // wrapper.
    messagesLayout->addWidget(sectionLabel(QStringLiteral("labelMessageActions"), tr("Email Messages")));
    QToolButton* view = actionButton(QStringLiteral("buttonViewMessages"), tr("View Messages"),
        QStringLiteral("inbox.png"));
    QToolButton* compose = actionButton(QStringLiteral("buttonCompose"), tr("Compose new message"),
        QStringLiteral("compose.png"));
    messagesLayout->addWidget(view);
    messagesLayout->addWidget(compose);
    messagesLayout->addStretch();
    wrapperLayout->addWidget(messages);

    QGroupBox* folders = flatGroupBox(QStringLiteral("groupBoxFolderActions"), m_groupBoxWrapper);
    auto* foldersLayout = new QVBoxLayout(folders);
    foldersLayout->setContentsMargins(0, 0, 0, 0);
    foldersLayout->addWidget(sectionLabel(QStringLiteral("labelFolderActions"), tr("Folder Actions")));
    QToolButton* create = actionButton(QStringLiteral("buttonCreateFolder"), tr("Create"),
        QStringLiteral("custombox.png"));
    m_buttonRenameFolder = actionButton(QStringLiteral("buttonRenameFolder"), tr("Rename"),
        QStringLiteral("custombox.png"));
    m_buttonDeleteFolder = actionButton(QStringLiteral("buttonDeleteFolder"), tr("Delete"),
        QStringLiteral("custombox.png"));
    foldersLayout->addWidget(create);
    foldersLayout->addWidget(m_buttonRenameFolder);
    foldersLayout->addWidget(m_buttonDeleteFolder);
    foldersLayout->addStretch();
    wrapperLayout->addWidget(folders);
    layout->addWidget(m_groupBoxWrapper);

    // Placed outside the wrapper because adding an account must remain possible when there is
    // none. In this group only the edit and remove buttons depend on an account, so they are kept
    // as members and hidden singly.
    QGroupBox* accounts = flatGroupBox(QStringLiteral("groupBoxAccountActions"), this);
    auto* accountsLayout = new QVBoxLayout(accounts);
    accountsLayout->setContentsMargins(0, 0, 0, 0);
    accountsLayout->addWidget(sectionLabel(QStringLiteral("labelAccountActions"), tr("Accounts")));
    m_buttonEditAccount = actionButton(QStringLiteral("buttonEditAccount"), tr("View/Edit this account"),
        QStringLiteral("settings.png"));
    QToolButton* addBrevant = actionButton(QStringLiteral("buttonAddBrevantAccount"),
        tr("Add new BrevantMail account"), QStringLiteral("window.png"));
    QToolButton* addExternal = actionButton(QStringLiteral("buttonAddExternalAccount"),
        tr("Add new external account"), QStringLiteral("envelope.png"));
    m_buttonRemoveAccount = actionButton(QStringLiteral("buttonRemoveAccount"), tr("Remove Account"),
        QStringLiteral("delete-permanently.png"));
    for (QToolButton* button : { m_buttonEditAccount, addBrevant, addExternal, m_buttonRemoveAccount }) {
        accountsLayout->addWidget(button);
    }
    accountsLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
    layout->addWidget(accounts);
    // Takes up the spare height, so the groups stay together at the top when the page grows.
    layout->addItem(new QSpacerItem(20, 116, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Has to come after the title, the wrapper and both account buttons are created, as it uses
    // them all. m_profileId is still 0 here, so the page starts with the plain title and without
    // the account's buttons.
    updateUi();
    // The key combinations are only shown in the tool tips; the page itself registers no shortcuts
    // for them.
    addBrevant->setToolTip(toolTipWithKeys(tr("Create Brevant Account"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)));
    addExternal->setToolTip(
        toolTipWithKeys(tr("Create External Account"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)));

    connect(view, &QToolButton::clicked, this, &AccountStartPage::slotViewMessagesButtonClicked);
    connect(compose, &QToolButton::clicked, this, &AccountStartPage::slotComposeButtonClicked);
    connect(m_buttonEditAccount, &QToolButton::clicked, this, &AccountStartPage::slotEditAccountButtonClicked);
    connect(addBrevant, &QToolButton::clicked, this, &AccountStartPage::slotAddBrevantAccountButtonClicked);
    connect(addExternal, &QToolButton::clicked, this, &AccountStartPage::slotAddExternalAccountButtonClicked);
    connect(m_buttonRemoveAccount, &QToolButton::clicked, this, &AccountStartPage::slotRemoveAccountButtonClicked);
    connect(create, &QToolButton::clicked, this, &AccountStartPage::slotCreateFolderButtonClicked);
    connect(m_buttonRenameFolder, &QToolButton::clicked, this, &AccountStartPage::slotRenameFolderButtonClicked);
    connect(m_buttonDeleteFolder, &QToolButton::clicked, this, &AccountStartPage::slotDeleteFolderButtonClicked);
}

// The fixed vertical policy keeps the coloured bar at its natural height while the group around it
// stretches.
QLabel* AccountStartPage::sectionLabel(const QString& name, const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    setBold(label);
    setFontSizeForWidget(label, FontSize15);
    label->setStyleSheet(QLatin1String(kSectionStyle));
    label->setMargin(10);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

// The icon argument is a bare file name, completed here with the resource folder. The caller has
// to put the button into a layout, which also gives it its final parent.
QToolButton* AccountStartPage::actionButton(const QString& name, const QString& text, const QString& icon)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(QIcon(QStringLiteral(":/res/images/") + icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    setFontSizeForWidget(button, FontSize15);
    button->setStyleSheet(QLatin1String(kButtonStyle));
    return button;
}

// Ids below 1 are folded into 0, so updatePage(-1) leaves profileId() at 0. Calling it again with
// the same id is not skipped: the account is read anew, which refreshes a changed address in the
// title.
void AccountStartPage::updatePage(int profileId)
{
    m_profileId = profileId > 0 ? profileId : 0;
    updateUi();
}

// Read back from the label, so it is the very text on screen, including the address when an
// account is set.
QString AccountStartPage::title() const
{
    return m_labelAccountTitle->text();
}

void AccountStartPage::updateUi()
{
    const bool hasAccount = m_profileId > 0;
    if (hasAccount) {
        bool ok = false;
        const Profile profile = Manager::instance()->profile(m_profileId, &ok);
        // A failed read is logged and the update goes on, since the visibility below depends on
        // the id alone.
        if (!ok) {
            l.error(this) << "Cannot read the account" << m_profileId;
        }
        // The label is set to plain text, so characters in the address that look like markup are
        // shown literally.
        m_labelAccountTitle->setText(tr("Mail Account") + QStringLiteral(" - ") + profile.email());
    } else {
        m_labelAccountTitle->setText(tr("Mail Account"));
    }
    m_groupBoxWrapper->setVisible(hasAccount);
    m_buttonEditAccount->setVisible(hasAccount);
    m_buttonRemoveAccount->setVisible(hasAccount);
}

// The button is hidden while there is no account, and the id is tested as well, so receivers of
// this signal get only ids above 0. Composing and creating a folder follow the same rule.
void AccountStartPage::slotViewMessagesButtonClicked()
{
    if (m_profileId > 0) {
        emit viewMessagesRequested(m_profileId);
    }
}

void AccountStartPage::slotComposeButtonClicked()
{
    if (m_profileId > 0) {
        emit composeRequested(m_profileId);
    }
}

// Sends the id as it is and relies on updateUi, which hides the button while m_profileId is 0.
// Removing an account works the same way.
void AccountStartPage::slotEditAccountButtonClicked()
{
    emit editAccountRequested(m_profileId);
}

void AccountStartPage::slotAddBrevantAccountButtonClicked()
{
    emit addBrevantAccountRequested();
}

void AccountStartPage::slotAddExternalAccountButtonClicked()
{
    emit addExternalAccountRequested();
}

void AccountStartPage::slotRemoveAccountButtonClicked()
{
    emit removeAccountRequested(m_profileId);
}

void AccountStartPage::slotCreateFolderButtonClicked()
{
    if (m_profileId > 0) {
        emit createFolderRequested(m_profileId);
    }
}

// Without an account no dialog is opened. A dialog closed in any way other than accepting it gives
// 0 too, so callers need a single test for "nothing to do".
int AccountStartPage::pickCustomFolder() const
{
    if (m_profileId < 1) {
        return 0;
    }
    // The dialog lives on the stack and is gone when the method returns, so the chosen id is read
    // from it before that.
    SelectCustomFolderDialog picker(m_profileId, nullptr);
    if (DialogSeam::exec(&picker) != QDialog::Accepted) {
        return 0;
    }
    return picker.selectedFolderId();
}

void AccountStartPage::slotRenameFolderButtonClicked()
{
    // A result of 0 ends the action silently: no signal and no message, as the user has simply
    // picked nothing.
    const int folderId = pickCustomFolder();
    if (folderId > 0) {
        emit renameFolderRequested(m_profileId, folderId);
    }
}

// Accepting the picker is the only step between the click and the signal; no further confirmation
// is asked here.
void AccountStartPage::slotDeleteFolderButtonClicked()
{
    const int folderId = pickCustomFolder();
    if (folderId > 0) {
        emit deleteFolderRequested(m_profileId, folderId);
    }
}
