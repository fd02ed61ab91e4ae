/*
 * Fills a combo box with the stored accounts and reports the chosen one by its id, with 0 standing
 * for no choice. The list is read either once, during construction, or at each page entry, and the
 * same flag decides whether an account is required to go on. A label appears while the list is
 * empty and a text for it has been set.
 */
#include "ui/importexport/accountpage.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {
Log::Logger l("AccountPage");
}

AccountPage::AccountPage(
    const QString& title, const QString& subTitle, const QList<int>& types, bool refillOnEntry, QWidget* parent)
    : QWizardPage(parent)
    , m_comboBox(new QComboBox(this))
    , m_noAccountLabel(new QLabel(this))
    , m_types(types)
    , m_refillOnEntry(refillOnEntry)
{
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    setTitle(title);
    setSubTitle(subTitle);
    m_noAccountLabel->setObjectName(QStringLiteral("noAccountLabel"));
    m_noAccountLabel->setWordWrap(true);
    m_noAccountLabel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_comboBox);
    layout->addWidget(m_noAccountLabel);
    layout->addStretch();
    connect(m_comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &AccountPage::onCurrentIndexChanged);
    // Signals from this fill are emitted before a caller can connect to them, so the initial
    // account has to be read with currentProfileId().
    if (!m_refillOnEntry) {
        fillAccounts();
    }
}

void AccountPage::fillAccounts()
{
    // Clearing drops the previous choice, and the first account added becomes current. Refilling a
    // non-empty list with ids 4 and 7 reports 0 and then 4.
    m_comboBox->clear();
    bool ok = false;
    const QList<Profile> profiles = Manager::instance()->profilesList(&ok);
    if (!ok) {
        l.error(this) << "Cannot read the accounts";
    }
    for (const Profile& profile : profiles) {
        if (m_types.isEmpty() || m_types.contains(profile.type())) {
            m_comboBox->addItem(profile.email(), profile.id());
        }
    }
    m_noAccountLabel->setVisible(m_comboBox->count() == 0 && !m_noAccountLabel->text().isEmpty());
    emit completeChanged();
}

void AccountPage::setNoAccountText(const QString& text)
{
    m_noAccountLabel->setText(text);
    // Repeats the check of fillAccounts(), which may have run before the text was set.
    m_noAccountLabel->setVisible(m_comboBox->count() == 0 && !text.isEmpty());
}

int AccountPage::currentProfileId() const
{
    const QVariant data = m_comboBox->currentData();
    return data.isValid() ? data.toInt() : 0;
}

void AccountPage::initializePage()
{
    if (m_refillOnEntry) {
        fillAccounts();
    }
}

bool AccountPage::isComplete() const
{
    return m_refillOnEntry ? m_comboBox->count() > 0 : QWizardPage::isComplete();
}

void AccountPage::onCurrentIndexChanged()
{
    const int id = currentProfileId();
    l.debug(this) << "Profile changed" << id;
    emit currentAccountChanged(id);
}
