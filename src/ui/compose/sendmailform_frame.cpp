// The compose window's frame: enabling Send and Save as draft, change tracking, the
// importance buttons, geometry, closing, the send shortcut and dropped files.
#include "ui/compose/sendmailform.h"

#include "share/tools/controls/dialogseam.h"
#include "share/tools/controls/windowplacement.h"
#include "share/tools/settingsfile.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/compose/ui_sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QUrl>

static Log::Logger l("SendMailForm");

const char kSettingsKeyComposeGeometry[] = "ComposeGeometry";

namespace {

const char kUriListFormat[] = "text/uri-list";

// Only files on this machine can be attached: anything else could not be copied into the
// store when the message is saved.
QStringList attachableFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasFormat(QLatin1String(kUriListFormat))) {
        return files;
    }
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
            files << url.toLocalFile();
        }
    }
    return files;
}

} // namespace

void SendMailForm::setFontSizeForButtons()
{
    setFontSizeForWidget(m_ui->sendButton, FontSize13);
    setFontSizeForWidget(m_ui->saveToDraftButton, FontSize13);
    setFontSizeForWidget(m_ui->addAttachmentButton, FontSize13);
    setFontSizeForWidget(m_ui->signatureButton, FontSize13);
}

void SendMailForm::setToolTipsForHotkeys()
{
    m_ui->sendButton->setToolTip(toolTipWithKeys(tr("Send Message"), QKeySequence(Qt::CTRL | Qt::Key_Return)));
}

void SendMailForm::activateButton()
{
    const bool haveRecipients = !m_ui->lineEditTo->text().isEmpty() || !m_ui->lineEditCc->text().isEmpty()
        || !m_ui->lineEditBcc->text().isEmpty();
    const bool haveContent = !m_ui->lineEditSubject->text().isEmpty() || !m_editor->toPlainText().isEmpty();
    // A reopened message that another party had locked (being sent) stays read-only until edited.
    const bool mayStore = m_newMessage || m_store->holdsLock();
    m_ui->sendButton->setEnabled(mayStore && haveRecipients);
    m_ui->saveToDraftButton->setEnabled(mayStore && haveContent);
}

void SendMailForm::onMessageChanged()
{
    setWindowModified(true);
    m_ui->saveToDraftButton->setEnabled(true);

    QLineEdit* changed = qobject_cast<QLineEdit*>(sender());
    QList<QLineEdit*> lines{ m_ui->lineEditTo, m_ui->lineEditCc, m_ui->lineEditBcc };
    if (!changed || !lines.contains(changed)) {
        return;
    }
    // The changed line first, so its colours follow the typing even when another line is invalid.
    lines.removeOne(changed);
    lines.prepend(changed);
    bool valid = true;
    for (QLineEdit* line : qAsConst(lines)) {
        if (!verifyEmails(line)) {
            valid = false;
            break;
        }
    }
    m_ui->sendButton->setEnabled(valid);
    if (m_ui->lineEditTo->text().isEmpty() && m_ui->lineEditCc->text().isEmpty()
        && m_ui->lineEditBcc->text().isEmpty()) {
        m_ui->sendButton->setEnabled(false);
    }
}

void SendMailForm::slotImportanceHighClicked(bool checked)
{
    if (checked) {
        m_ui->importanceLowButton->setChecked(false);
    }
}

void SendMailForm::slotImportanceLowClicked(bool checked)
{
    if (checked) {
        m_ui->importanceHighButton->setChecked(false);
    }
}

void SendMailForm::setImportanceButtons(MessageImportance importance)
{
    m_ui->importanceHighButton->setChecked(importance == HighImportance);
    m_ui->importanceLowButton->setChecked(importance == LowImportance);
}

MessageImportance SendMailForm::getImportanceFromButtons() const
{
    if (m_ui->importanceHighButton->isChecked()) {
        return HighImportance;
    }
    return m_ui->importanceLowButton->isChecked() ? LowImportance : NormalImportance;
}

void SendMailForm::onWysiwygBacktabPressed()
{
    m_ui->lineEditSubject->setFocus(Qt::BacktabFocusReason);
}

void SendMailForm::restoreStateOfUi()
{
    const SettingsFile settings(getConfigIniFilePath());
    if (settings.contains(QLatin1String(kSettingsKeyComposeGeometry))) {
        restoreGeometry(settings.value(QLatin1String(kSettingsKeyComposeGeometry)).toByteArray());
    }
    // The saved size, but over the window that opened it.
    WindowPlacement::centreWhenShown(this);
}

void SendMailForm::saveStateOfUi()
{
    // Saved off the window's thread: closing waits for no sync of the file.
    SettingsFile settings(getConfigIniFilePath());
    settings.setValue(QLatin1String(kSettingsKeyComposeGeometry), saveGeometry());
}

void SendMailForm::keyReleaseEvent(QKeyEvent* event)
{
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (command && enter && m_ui->sendButton->isEnabled()) {
        onSendBtnClicked();
    }
}

void SendMailForm::closeEvent(QCloseEvent* event)
{
    // The letter being stored decides: the window closes once it is kept, and stays, saying why,
    // when it was refused.
    if (m_storing) {
        m_closeWhenStored = true;
        event->ignore();
        return;
    }
    saveStateOfUi();
    if (isWindowModified()) {
        const QMessageBox::StandardButton answer = DialogSeam::messageBox(this, QMessageBox::Question,
            QCoreApplication::applicationName(),
            tr("The message hasn't been sent. Do you want to save it as a draft?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            // The window closes once the draft is kept; a failed save keeps the window and its
            // text, so nothing the user wrote is lost.
            saveMail(Drafts, [this](bool stored, const QString& why) {
                if (stored) {
                    tellUnreadAttachments();
                    close();
                    return;
                }
                l.error(this) << "Closing: the message could not be saved as a draft:" << why;
                DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
                    tr("The message could not be saved as a draft, so the window stays open."),
                    why.isEmpty() ? tr("Please, try later.") : why, QMessageBox::Ok, QMessageBox::Ok);
            });
            event->ignore();
            return;
        }
    }
    if (QWidget* owner = parentWidget()) {
        owner->activateWindow();
        owner->raise();
    }
    unlockLoadedMessage();
    // Kept or given up by the user's answer: a window that stays (hidden) holds nothing unsaved.
    setWindowModified(false);
    emit closeRequested();
    event->accept();
}

void SendMailForm::keepUnsavedForEnd()
{
    // A store under way keeps the letter as it was when it was asked: the window took no input since.
    if (m_storing) {
        return;
    }
    if (!isWindowModified()) {
        unlockLoadedMessage();
        return;
    }
    // The store writer stores it before the process ends; nobody is there to tell, and a lock it
    // leaves is cleared by the next start.
    saveMail(Drafts, [this](bool stored, const QString& why) {
        if (!stored) {
            l.error(this) << "At the end of the process the message could not be saved as a draft:" << why;
        } else if (!m_store->unreadAttachments().isEmpty()) {
            // The window that opens the draft again names them.
            l.warn(this) << "At the end of the process the draft was kept without unreadable files of"
                         << m_store->unreadAttachments();
        }
    });
}

void SendMailForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!attachableFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void SendMailForm::dropEvent(QDropEvent* event)
{
    const QStringList files = attachableFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    attachFiles(files);
    event->acceptProposedAction();
}
