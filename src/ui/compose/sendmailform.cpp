/*
 * Builds the compose window and wires its widgets to the slots that do the work. The constructor
 * first creates the widgets, then the editor, the attachments pane, the signature menu and the
 * completers, and connects the signals after all of these exist. Typing, attaching, sending and
 * storing then start from those connections. The window also connects some of its own signals to
 * its own slots, which carry a send on once the key lookups have answered.
 */
#include "ui/compose/sendmailform.h"

#include "secure/networkaccessmanager.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/common/utilswidgets.h"
#include "ui/compose/ui_sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

#include <QTreeView>
#include <QWebPage>
#include <QWebView>

static Log::Logger l("SendMailForm");

SendMailForm::SendMailForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ui(new Ui::SendMailForm)
    , m_editor(nullptr)
{
    m_ui->setupUi(this);
    restoreStateOfUi();
    setFontSizeForButtons();
    m_ui->sendButton->setEnabled(false);
    setToolTipsForHotkeys();

    // Needs setupUi() first, which creates the layout the editor is placed in. The window is the
    // editor's parent and deletes it.
    m_editor = new WysiwygEditor(this);
    connect(m_editor, &WysiwygEditor::backtabPressed, this, &SendMailForm::onWysiwygBacktabPressed);
    m_ui->wysiwygEditorLayout->addWidget(m_editor);
    m_ui->lineEditTo->setFocus();

    // Stored inline images show decrypted. The manager is the page's child, so it lives as
    // long as the page does.
    QWebPage* page = m_editor->webView()->page();
    page->setNetworkAccessManager(new NetworkAccessManager(page));

    m_ui->saveToDraftButton->setEnabled(false);
    // Creates the model that the pane's other methods use without a null check, so it must run
    // before any row is added.
    initAttachmentsTree();
    initSignaturesMenu();
    loadCompleters();
    // Connected after the steps above, so signals the widgets emit during them do not reach these
    // slots.
    connections();

    applyWindowsStyleForButton(m_ui->sendButton);
    applyWindowsStyleForButton(m_ui->saveToDraftButton);
    applyWindowsStyleForButton(m_ui->addAttachmentButton);
    applyWindowsStyleForButtonWithMenu(m_ui->signatureButton);
}

// m_ui holds only pointers to the widgets. The widgets are children of the window and are deleted
// by the QWidget destructor, after this body has run.
SendMailForm::~SendMailForm()
{
    // Key lookups still running go with their child object, which aborts them.
    delete m_ui;
}

void SendMailForm::connections()
{
    // ---- Frame
    connect(m_ui->lineEditTo, &QLineEdit::textChanged, this, &SendMailForm::onMessageChanged);
    connect(m_ui->lineEditCc, &QLineEdit::textChanged, this, &SendMailForm::onMessageChanged);
    connect(m_ui->lineEditBcc, &QLineEdit::textChanged, this, &SendMailForm::onMessageChanged);
    // textEdited fires only for the user's typing, so a subject set by code does not reach
    // onMessageChanged(), while recipients set by code do, through textChanged.
    connect(m_ui->lineEditSubject, &QLineEdit::textEdited, this, &SendMailForm::onMessageChanged);
    connect(m_editor, &WysiwygEditor::textChanged, this, &SendMailForm::onMessageChanged);
    connect(m_ui->sendButton, &QToolButton::clicked, this, &SendMailForm::onSendBtnClicked);
    connect(m_ui->saveToDraftButton, &QToolButton::clicked, this, &SendMailForm::saveToDraft);
    connect(m_ui->importanceHighButton, &QToolButton::clicked, this, &SendMailForm::slotImportanceHighClicked);
    connect(m_ui->importanceLowButton, &QToolButton::clicked, this, &SendMailForm::slotImportanceLowClicked);
    // ---- Attachments pane
    connect(m_ui->addAttachmentButton, &QToolButton::clicked, this, &SendMailForm::addAttachmentsToTree);
    connect(m_ui->treeViewAttachments, &QWidget::customContextMenuRequested, this,
        &SendMailForm::contextMenuOfAttachmentsTree);
    connect(m_ui->treeViewAttachments, &QAbstractItemView::doubleClicked, this,
        &SendMailForm::openAttachmentWithDefaultProgram);
    // ---- Signature menu
    connect(m_ui->signatureButton, &QToolButton::clicked, this, &SendMailForm::showSignaturesMenu);
    // Also fires when code changes the index, for example when the first sender is added to an
    // empty box.
    connect(m_ui->comboBoxFrom, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SendMailForm::processSenderChanged);
    // ---- Sending with recipients' public keys
    connect(this, &SendMailForm::receiversPublicKeys, this, &SendMailForm::receivePublicKeyFinished);
    connect(this, &SendMailForm::failedReceivers, this, &SendMailForm::processFailedReceivers);
    connect(this, &SendMailForm::failedVozivUziReceivers, this, &SendMailForm::processFailedVozivUziReceivers);
}
