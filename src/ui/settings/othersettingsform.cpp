/*
 * Edits the rule for removing messages from the server through two check boxes and a number of
 * days. fillUi copies the stored settings into the widgets and readFromUi copies the widgets into
 * an object the caller owns; nothing is saved here. The constructor ends with the defaults, so the
 * page shows usable values even before fillUi runs.
 */
#include "ui/settings/othersettingsform.h"

#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "ui/settings/settingsform.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

static Log::Logger l("OtherSettingsForm");

namespace {
// Has to stay within the spin box's range of 1 to 365, or the box would show the nearest limit
// instead.
const int kDefaultDays = 14;
} // namespace

OtherSettingsForm::OtherSettingsForm(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OtherSettingsForm"));
    setWindowTitle(tr("Form"));
    resize(400, 300);
    auto* group = new QGroupBox(tr("Remove messages from server"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    m_removeAfterCheckBox = new QCheckBox(tr("Remove from server after"), group);
    m_removeAfterCheckBox->setObjectName(QStringLiteral("removeAfterCheckBox"));
    m_removeAfterSpinBox = new QSpinBox(group);
    m_removeAfterSpinBox->setObjectName(QStringLiteral("removeAfterSpinBox"));
    // Set before any value, since a spin box clamps what it is given and its own default maximum
    // is 99. A stored 0 is shown as 1 and a stored 400 as 365, and readFromUi then returns the
    // clamped number.
    m_removeAfterSpinBox->setRange(1, 365);
    auto* days = new QLabel(tr("days"), group);
    days->setObjectName(QStringLiteral("label"));
    m_removeTrashedCheckBox = new QCheckBox(tr("Remove from server when deleted from Trash"), group);
    m_removeTrashedCheckBox->setObjectName(QStringLiteral("removeTrashedCheckBox"));

    auto* afterRow = new QHBoxLayout;
    afterRow->addWidget(m_removeAfterCheckBox);
    afterRow->addWidget(m_removeAfterSpinBox);
    afterRow->addWidget(days);
    afterRow->addStretch();
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(afterRow);
    groupLayout->addWidget(m_removeTrashedCheckBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();
    setUiDefaults();
}

// Settings that were read but are not valid count as "nothing set" and give the defaults silently;
// a failed read gives the same defaults but is logged.
void OtherSettingsForm::fillUi()
{
    bool ok = false;
    const OtherSettings settings = Manager::instance()->otherSettings(pageProfileId(this), &ok);
    if (!ok || !settings.isValid()) {
        if (!ok) {
            l.error(this) << "Can't read the clean-up settings of profile" << pageProfileId(this);
        }
        setUiDefaults();
        return;
    }
    m_removeAfterCheckBox->setChecked(settings.isDeleteAfterActive());
    m_removeAfterSpinBox->setValue(settings.deleteAfterDays());
    m_removeTrashedCheckBox->setChecked(settings.isDeleteTrashedActive());
}

void OtherSettingsForm::setUiDefaults()
{
    m_removeAfterCheckBox->setChecked(false);
    m_removeAfterSpinBox->setValue(kDefaultDays);
    m_removeTrashedCheckBox->setChecked(false);
}

// Sets these three values and leaves the rest of the object alone, so the caller fills in whatever
// else it needs. The days are written even when the first box is not ticked, which keeps the
// user's number for later. The pointer must not be null.
void OtherSettingsForm::readFromUi(OtherSettings* settings) const
{
    settings->setDeleteAfterActive(m_removeAfterCheckBox->isChecked());
    settings->setDeleteAfterDays(m_removeAfterSpinBox->value());
    settings->setDeleteTrashedActive(m_removeTrashedCheckBox->isChecked());
}
