#include "ui/compose/sendmailform.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>

static Log::Logger l("SendMailForm");

SendMailForm::SendMailForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_fromComboBox(new QComboBox(this))
    , m_toEdit(new QLineEdit(this))
    , m_subjectEdit(new QLineEdit(this))
    , m_textEdit(new QTextEdit(this))
{
    setWindowTitle(tr("New Message"));
    m_fromComboBox->setObjectName(QStringLiteral("fromComboBox"));
    m_toEdit->setObjectName(QStringLiteral("toLineEdit"));
    m_subjectEdit->setObjectName(QStringLiteral("subjectLineEdit"));
    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    auto* fields = new QFormLayout;
    fields->addRow(tr("From:"), m_fromComboBox);
    fields->addRow(tr("To:"), m_toEdit);
    fields->addRow(tr("Subject:"), m_subjectEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_textEdit);
    resize(800, 600);
}

void SendMailForm::fillProfiles(int profileId)
{
    bool ok = false;
    const QList<Profile> profiles = Manager::instance()->activeProfilesList(&ok);
    if (!ok) {
        l.error(this) << "void SendMailForm::fillProfiles(int) Failed to read active profiles from DB";
    }
    m_fromComboBox->clear();
    for (const Profile& profile : profiles) {
        m_fromComboBox->addItem(profile.email(), profile.id());
    }
    if (profileId <= 0) {
        m_fromComboBox->setCurrentIndex(-1);
        return;
    }
    m_fromComboBox->setCurrentIndex(m_fromComboBox->findData(profileId));
    insertSignature(profileId);
}

void SendMailForm::insertSignature(int profileId)
{
    bool ok = false;
    const Profile profile = Manager::instance()->profile(profileId, &ok);
    if (!ok || profile.signatureIdNewMessages() <= 0) {
        return;
    }
    const Signature signature = Manager::instance()->signature(profile.signatureIdNewMessages(), &ok);
    if (ok && signature.isValid()) {
        m_textEdit->setHtml(QStringLiteral("<br><br>") + signature.html());
    }
}

void SendMailForm::setAddressesFromBook(const QString& addresses)
{
    m_toEdit->setText(addresses);
    m_subjectEdit->setFocus();
}
