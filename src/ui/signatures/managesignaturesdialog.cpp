/*
 * Edits one stored signature at a time and keeps, for each account, the signatures it uses by
 * default. A change of the current row drives the editing: the edit of the row being left is
 * offered for saving, then the new row is loaded, with m_signatureChanged telling whether the
 * editor holds unsaved text. Adding, renaming, deleting and saving a signature go to the database
 * at once, while the account choices wait in m_profiles until OK writes them. An add, rename or
 * delete also rebuilds the choice lists and m_profiles. The signals are connected before the first
 * fill, because selecting the first row is what loads it.
 */
#include "ui/signatures/managesignaturesdialog.h"

#include "database/signature.h"
#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/storefailure.h"
#include "ui/editor/wysiwygeditor.h"
#include "ui/signatures/signaturenamedialog.h"
#include "utils.h"

#include "ui_managesignaturesdialog.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>

static Log::Logger l("ManageSignaturesDialog");

namespace {
// The list shows the name; the id that leads back to the stored signature travels in the same item
// under this role.
const int kSignatureIdRole = Qt::UserRole + 2;
// Label of the combo entry with id 0. Choosing it writes 0 into the account as its signature.
const char kNoSignature[] = "(None)";
} // namespace

ManageSignaturesDialog::ManageSignaturesDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui::ManageSignaturesDialog)
    , m_editor(nullptr)
    , m_signaturesModel(nullptr)
{
    m_ui->setupUi(this);
    m_editor = new WysiwygEditor(this);
    m_ui->groupBoxEditSignature->layout()->addWidget(m_editor);

    connect(m_editor, &WysiwygEditor::textChanged, this, &ManageSignaturesDialog::onSignatureChanged);
    // OK closes the dialog only once everything is stored: what the user typed is not lost.
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &ManageSignaturesDialog::onFormAccepted);
    connect(m_ui->newSignatureButton, &QPushButton::clicked, this, &ManageSignaturesDialog::showNewSignatureDialog);
    connect(
        m_ui->deleteSignatureButton, &QPushButton::clicked, this, &ManageSignaturesDialog::showDeleteSignatureDialog);
    connect(
        m_ui->saveSignatureButton, &QPushButton::clicked, this, &ManageSignaturesDialog::onSaveSignatureButtonClicked);
    connect(
        m_ui->renameSignatureButton, &QPushButton::clicked, this, &ManageSignaturesDialog::showRenameSignatureDialog);
    connect(m_ui->comboBoxAccountEmail, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ManageSignaturesDialog::onCurrentProfileChanged);
    // These two record a choice in m_profiles. Code that sets the combos to show an existing
    // choice blocks their signals first.
    connect(m_ui->comboBoxNewMessages, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ManageSignaturesDialog::onNewMessagesSignatureChanged);
    connect(m_ui->comboBoxRepliesForwards, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ManageSignaturesDialog::onRepliesForwardsSignatureChanged);

    m_signaturesModel = new QStandardItemModel(this);
    m_ui->signaturesListView->setModel(m_signaturesModel);
    // setModel() gives the view a new selection model, so it can be fetched and connected only
    // after that call.
    QItemSelectionModel* selection = m_ui->signaturesListView->selectionModel();
    connect(selection, &QItemSelectionModel::currentRowChanged, this,
        &ManageSignaturesDialog::setUiElementsStateBySelectedSignature);
    connect(
        selection, &QItemSelectionModel::currentRowChanged, this, &ManageSignaturesDialog::onCurrentSignatureChanged);

    fillSignaturesList();
    fillDefaultsSection();
    // The account combo was filled with its signals blocked, so the first account has to be shown
    // by an explicit call. With no accounts it does nothing.
    selectProfileByIndex(0);
}

ManageSignaturesDialog::~ManageSignaturesDialog()
{
    // This frees the structure of pointers only. The widgets, the editor and the model are
    // children of the dialog and go with it.
    delete m_ui;
}

void ManageSignaturesDialog::setDefaultProfile(int profileId)
{
    bool found = false;
    const Profile profile = profileFromList(profileId, &found);
    if (!found) {
        l.warn(this) << "Can't retrieve profile with id:" << profileId;
        return;
    }
    // The list position is looked up by the id stored as item data, so equal or changed email
    // texts do not matter.
    const int index = m_ui->comboBoxAccountEmail->findData(profileId, Qt::UserRole, Qt::MatchExactly);
    if (index < 0) {
        l.warn(this) << "Profile does not exists in profiles list:" << profile.email();
        return;
    }
    // If the index changes, onCurrentProfileChanged() runs inside this call and comes back to this
    // method with the signature combos blocked. That inner call sets the same index, which emits
    // nothing, so the recursion ends there.
    m_ui->comboBoxAccountEmail->setCurrentIndex(index);
    const int newMessages = m_ui->comboBoxNewMessages->findData(profile.signatureIdNewMessages());
    if (newMessages >= 0) {
        m_ui->comboBoxNewMessages->setCurrentIndex(newMessages);
    }
    const int replies = m_ui->comboBoxRepliesForwards->findData(profile.signatureIdRepliesForwards());
    if (replies >= 0) {
        m_ui->comboBoxRepliesForwards->setCurrentIndex(replies);
    }
}

void ManageSignaturesDialog::showNewSignatureDialog()
{
    SignatureNameDialog dialog(this);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    Signature signature(dialog.signatureName(), QString());
    if (!Manager::instance()->addSignature(&signature)) {
        l.error(this) << "Can't add" << signature.name() << "to DB";
        showStoreFailure(this, tr("The signature %1 could not be added.").arg(signature.name()));
        return;
    }
    // The row is added only after the database has accepted the signature, and takes its id from
    // the object that was passed to addSignature().
    addSignatureToList(signature);
    // Selecting the new row goes through onCurrentSignatureChanged(), so an unsaved edit of the
    // former row is offered for saving first.
    selectItemInSignaturesListView(m_signaturesModel->rowCount() - 1);
    resyncDefaults(0);
}

void ManageSignaturesDialog::showDeleteSignatureDialog()
{
    const QMessageBox::StandardButton answer = DialogSeam::messageBox(this, QMessageBox::Question,
        tr("Delete Signature"), tr("Delete selected Signature?"), QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        deleteSignature();
    }
}

void ManageSignaturesDialog::showRenameSignatureDialog()
{
    const int id = currentSignatureId();
    if (id < 1) {
        l.error(this) << "showRenameSignatureDialog(): Invalid signature id:" << id;
        return;
    }
    bool ok = false;
    // Read from the database and not from the editor, so that the write below puts back the stored
    // html with the new name.
    Signature signature = Manager::instance()->signature(id, &ok);
    if (!ok) {
        l.error(this) << "Can't retrieve signature with id =" << id << "from DB";
        return;
    }
    SignatureNameDialog dialog(this);
    dialog.setSignatureName(signature.name());
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    // Unsaved edits stay in the editor: only the name changes.
    signature.setName(dialog.signatureName());
    if (!Manager::instance()->editSignature(signature)) {
        l.error(this) << "Can't rename signature with id =" << id << "in DB";
        showStoreFailure(this, tr("The signature could not be renamed to %1.").arg(signature.name()));
        return;
    }
    // Only the display text changes. The id in the item and the current row stay, so the editor is
    // not reloaded.
    m_signaturesModel->itemFromIndex(m_ui->signaturesListView->currentIndex())->setText(signature.name());
    resyncDefaults(0);
}

void ManageSignaturesDialog::setUiElementsStateBySelectedSignature(QModelIndex index)
{
    // The index is invalid when no row is current, as with an empty list; there is then nothing to
    // edit, delete or rename.
    const bool selected = index.isValid();
    m_ui->groupBoxEditSignature->setEnabled(selected);
    m_ui->deleteSignatureButton->setEnabled(selected);
    m_ui->renameSignatureButton->setEnabled(selected);
}

void ManageSignaturesDialog::onSignatureChanged()
{
    // loadSignature() blocks the editor's signals, so loading a text does not get here and only
    // later changes count as an edit.
    m_signatureChanged = true;
    m_ui->saveSignatureButton->setEnabled(true);
}

void ManageSignaturesDialog::onCurrentSignatureChanged(QModelIndex current, QModelIndex previous)
{
    // keepEditOf() is moving the selection back. The editor already shows that signature's unsaved
    // text, and loading it again would overwrite the edit.
    if (m_keepingEdit) {
        return;
    }
    // The editor still holds the text of the row being left, so it must be saved under the
    // previous id before anything is loaded.
    if (previous.isValid() && m_signatureChanged) {
        const int previousId = previous.data(kSignatureIdRole).toInt();
        if (previousId < 1) {
            l.error(this) << "Invalid signature id:" << previousId << ". Can't be saved";
        } else if (DialogSeam::messageBox(this, QMessageBox::Question, tr("Save Signature"),
                       tr("Do you want to save edited Signature?"), QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes
            && !saveSignatureToDb(previousId)) {
            // The user was told; the edit stays on screen under its own signature, to save again.
            keepEditOf(previous);
            // m_signatureChanged stays true and the new row is not loaded, so leaving the
            // signature again asks again.
            return;
        }
    }
    // The edit was saved or declined, or there was none to save, so the flag is reset before the
    // next text comes in.
    m_signatureChanged = false;
    m_ui->saveSignatureButton->setEnabled(false);
    if (current.isValid()) {
        const int id = current.data(kSignatureIdRole).toInt();
        if (id >= 1) {
            loadSignature(id);
        }
    }
}

void ManageSignaturesDialog::keepEditOf(const QModelIndex& edited)
{
    // After the view has finished moving the selection.
    const QPersistentModelIndex back(edited);
    // The persistent index follows its row if others are added or removed before this runs, and
    // turns invalid if that row itself goes. With the dialog as context, the call is dropped if
    // the dialog is destroyed first.
    QTimer::singleShot(0, this, [this, back] {
        if (!back.isValid()) {
            return;
        }
        // The selection signal is delivered inside setCurrentIndex(), so the flag needs to be set
        // for that one call only.
        m_keepingEdit = true;
        m_ui->signaturesListView->selectionModel()->setCurrentIndex(back, QItemSelectionModel::ClearAndSelect);
        m_keepingEdit = false;
    });
}

void ManageSignaturesDialog::onSaveSignatureButtonClicked()
{
    // Unsaved, the edit still counts as one: leaving it asks again.
    if (saveSignatureToDb(currentSignatureId())) {
        m_ui->saveSignatureButton->setEnabled(false);
        m_signatureChanged = false;
    }
}

void ManageSignaturesDialog::onCurrentProfileChanged(int index)
{
    l.trace(this) << "Current profile changed";
    selectProfileByIndex(index);
}

void ManageSignaturesDialog::onNewMessagesSignatureChanged()
{
    l.trace(this) << "Current Signature(New Messages) changed";
    takeDefaultChoice(m_ui->comboBoxNewMessages, &Profile::setSignatureIdNewMessages);
}

void ManageSignaturesDialog::onRepliesForwardsSignatureChanged()
{
    l.trace(this) << "Current Signature(Replies/Forwards) changed";
    takeDefaultChoice(m_ui->comboBoxRepliesForwards, &Profile::setSignatureIdRepliesForwards);
}

void ManageSignaturesDialog::takeDefaultChoice(QComboBox* combo, void (Profile::*setter)(int))
{
    const int profileId = m_ui->comboBoxAccountEmail->currentData().toInt();
    // Taken by reference, so the entry in m_profiles itself changes; saveChangedDefaults() later
    // writes that entry. If no account is current the id is 0 and the loop finds no match.
    for (Profile& profile : m_profiles) {
        if (profile.id() == profileId) {
            (profile.*setter)(combo->currentData().toInt());
            return;
        }
    }
}

void ManageSignaturesDialog::onFormAccepted()
{
    // Either the flag or the editor's own state is enough to cause a save. The signature goes
    // first: if it cannot be stored, the account choices are not written and the dialog stays
    // open.
    if ((m_signatureChanged || m_editor->isModified()) && !saveSignatureToDb(currentSignatureId())) {
        return;
    }
    if (saveChangedDefaults()) {
        accept();
    }
}

void ManageSignaturesDialog::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter neither close the dialog nor press a default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        return;
    }
    QDialog::keyPressEvent(event);
}

void ManageSignaturesDialog::addSignatureToList(const Signature& signature)
{
    auto* item = new QStandardItem(signature.name());
    item->setData(signature.id(), kSignatureIdRole);
    m_signaturesModel->appendRow(item);
}

void ManageSignaturesDialog::selectItemInSignaturesListView(int row)
{
    // An empty list is an ordinary state, so it returns without the warning that a row out of
    // range gets.
    if (m_signaturesModel->rowCount() == 0) {
        return;
    }
    const QModelIndex index = m_signaturesModel->index(row, 0);
    if (!index.isValid()) {
        l.warn(this) << "selectItemInSignaturesListView(): no row" << row;
        return;
    }
    m_ui->signaturesListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void ManageSignaturesDialog::fillSignaturesList()
{
    bool ok = false;
    const QList<Signature> signatures = Manager::instance()->signaturesList(&ok);
    if (!ok) {
        l.error(this) << "Can't retrieve signatures list from Manager";
        return;
    }
    for (const Signature& signature : signatures) {
        addSignatureToList(signature);
    }
    // Making row 0 current also loads its html into the editor through the selection signal.
    selectItemInSignaturesListView(0);
}

void ManageSignaturesDialog::fillDefaultsSection()
{
    // The account combo is cleared first. Its handler gets index -1 and returns, and the handlers
    // of the next two clears then find no current account, so no choice is changed.
    m_ui->comboBoxAccountEmail->clear();
    m_ui->comboBoxNewMessages->clear();
    m_ui->comboBoxRepliesForwards->clear();

    // Choices not yet confirmed with OK go with the old copies.
    m_profiles = Manager::instance()->profilesList();
    {
        // The first item added to an empty combo becomes current. Unblocked, that would select the
        // account while the signature combos are still empty.
        const QSignalBlocker blocker(m_ui->comboBoxAccountEmail);
        for (const Profile& profile : m_profiles) {
            m_ui->comboBoxAccountEmail->addItem(profile.email(), profile.id());
        }
    }
    // Here too the first item becomes current. Unblocked, adding the entry with id 0 would write 0
    // into the first account's choice in m_profiles.
    const QSignalBlocker newMessages(m_ui->comboBoxNewMessages);
    const QSignalBlocker replies(m_ui->comboBoxRepliesForwards);
    const QList<Signature> signatures = Manager::instance()->signaturesList();
    for (QComboBox* combo : { m_ui->comboBoxNewMessages, m_ui->comboBoxRepliesForwards }) {
        // Each entry carries its signature id as data, so findData() can match it against the id
        // kept in the account. Id 0 matches an account without a signature.
        combo->addItem(QString::fromLatin1(kNoSignature), 0);
        for (const Signature& signature : signatures) {
            combo->addItem(signature.name(), signature.id());
        }
    }
}

void ManageSignaturesDialog::selectProfileByIndex(int index)
{
    // An index without an item, such as -1 from a cleared combo or 0 when there are no accounts,
    // yields empty data and so id 0.
    const int profileId = m_ui->comboBoxAccountEmail->itemData(index).toInt();
    if (profileId < 1) {
        return;
    }
    // Showing the choices an account already has must not be taken for new ones made by the user.
    const QSignalBlocker newMessages(m_ui->comboBoxNewMessages);
    const QSignalBlocker replies(m_ui->comboBoxRepliesForwards);
    setDefaultProfile(profileId);
}

// Returns a copy, so m_profiles cannot be changed through the result. On a miss the result is a
// default Profile, and `ok` is what tells the two apart.
Profile ManageSignaturesDialog::profileFromList(int profileId, bool* ok) const
{
    for (const Profile& profile : m_profiles) {
        if (profile.id() == profileId) {
            setOk(ok, true);
            return profile;
        }
    }
    setOk(ok, false);
    return Profile();
}

// Takes the id of a removed signature, or 0 after an add or rename, when no account refers to
// something gone. The references are reset before the refill because fillDefaultsSection() reads
// the accounts anew. A failed reset is reported, but the lists are rebuilt all the same.
void ManageSignaturesDialog::resyncDefaults(int signatureId)
{
    if (signatureId > 0 && !Manager::instance()->resetSignatureIdReference(signatureId)) {
        l.error(this) << "Can't reset references to Signature with id =" << signatureId;
        showStoreFailure(this, tr("The signature was removed, but the accounts that used it still refer to it."));
    }
    // The refill leaves the first account current, so the position is remembered: with index 2
    // shown, the combo drops to 0 and is then set to 2 again.
    const int index = m_ui->comboBoxAccountEmail->currentIndex();
    fillDefaultsSection();
    selectProfileByIndex(index);
}

// Writes every account in m_profiles, changed or not. One failure does not stop the rest; the
// emails of the failed ones are gathered into a single message. The false result keeps the dialog
// open, and with no accounts the result is true.
bool ManageSignaturesDialog::saveChangedDefaults()
{
    QStringList failed;
    for (const Profile& profile : m_profiles) {
        if (!Manager::instance()->editProfile(profile)) {
            l.error(this) << "Can't save profile with id:" << profile.id();
            failed << profile.email();
        }
    }
    if (!failed.isEmpty()) {
        showStoreFailure(
            this, tr("The signatures chosen for %1 could not be saved.").arg(failed.join(QStringLiteral(", "))));
    }
    return failed.isEmpty();
}

void ManageSignaturesDialog::deleteSignature()
{
    const QModelIndex index = m_ui->signaturesListView->currentIndex();
    if (!index.isValid()) {
        return;
    }
    // The id is copied out before removeRow(), after which this index no longer stands for the
    // signature, and resyncDefaults() still needs it.
    const int id = index.data(kSignatureIdRole).toInt();
    if (!Manager::instance()->removeSignature(id)) {
        l.error(this) << "Can't delete signature:" << id;
        showStoreFailure(this, tr("The signature %1 could not be removed.").arg(index.data().toString()));
        return;
    }
    // The row leaves the list only once the database has removed the signature; after a failure it
    // stays.
    m_signaturesModel->removeRow(index.row());
    resyncDefaults(id);
}

// Returns 0 both when no row is current and when the row holds a bad id; only the second case is
// logged.
int ManageSignaturesDialog::currentSignatureId() const
{
    const QModelIndex index = m_ui->signaturesListView->currentIndex();
    if (!index.isValid()) {
        return 0;
    }
    const int id = index.data(kSignatureIdRole).toInt();
    if (id < 1) {
        l.error(this) << "currentSignatureId(): Invalid signature id:" << id;
        return 0;
    }
    return id;
}

void ManageSignaturesDialog::loadSignature(int id)
{
    bool ok = false;
    const Signature signature = Manager::instance()->signature(id, &ok);
    if (!ok) {
        l.error(this) << "onCurrentSignatureChanged(): Can't retrieve Signature from DB";
        return;
    }
    // Stored paths of one signature are never taken for another's images.
    m_pathMap.clear();
    // Without the blocker, setHtml() could report a text change and the signature just loaded
    // would count as edited.
    const QSignalBlocker blocker(m_editor);
    // Image paths are stored relative to the files directory, so that directory is passed as the
    // base for resolving them.
    m_editor->setHtml(signature.html(), QUrl::fromLocalFile(filesDirPath()));
}
