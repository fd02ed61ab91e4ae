#include "ui/settings/accountstartpage.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"

#include <QLabel>
#include <QVBoxLayout>

static Log::Logger l("AccountStartPage");

AccountStartPage::AccountStartPage(QWidget* parent)
    : QWidget(parent)
    , m_titleLabel(new QLabel(this))
{
    QFont font = m_titleLabel->font();
    font.setPointSize(15);
    m_titleLabel->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addStretch();
    updatePage(0);
}

void AccountStartPage::updatePage(int profileId)
{
    if (profileId < 1) {
        m_titleLabel->setText(tr("Mail Account"));
        return;
    }
    bool ok = false;
    const Profile profile = Manager::instance()->profile(profileId, &ok);
    if (!ok) {
        l.error(this) << "Cannot read the account" << profileId;
    }
    m_titleLabel->setText(tr("Mail Account - ") + profile.email());
}

QString AccountStartPage::title() const
{
    return m_titleLabel->text();
}
