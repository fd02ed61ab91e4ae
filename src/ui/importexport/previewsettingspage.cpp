/*
 * Builds a wizard page of four labels and refills them from a ConnectionSettings. The constructor
 * fills the labels with placeholder words only; setConnectionSettings() replaces all four, so it
 * has to run before the page is shown. It copies text and keeps no link to the settings, so a
 * later change to them needs another call.
 */
#include "ui/importexport/previewsettingspage.h"

#include <QFormLayout>
#include <QLabel>

PreviewSettingsPage::PreviewSettingsPage(QWidget* parent)
    : QWizardPage(parent)
    , m_labelServerValue(new QLabel(QStringLiteral("hostname"), this))
    , m_labelPortValue(new QLabel(QStringLiteral("port"), this))
    , m_labelSecurityValue(new QLabel(QStringLiteral("security"), this))
    , m_labelUsernameValue(new QLabel(QStringLiteral("username"), this))
{
    setObjectName(QStringLiteral("PreviewSettingsPage"));
    setTitle(tr("Settings preview"));
    setSubTitle(tr("The wizard will try to connect with settings below. Push Next to continue."));
    m_labelServerValue->setObjectName(QStringLiteral("labelServerValue"));
    m_labelPortValue->setObjectName(QStringLiteral("labelPortValue"));
    m_labelSecurityValue->setObjectName(QStringLiteral("labelSecurityValue"));
    m_labelUsernameValue->setObjectName(QStringLiteral("labelUsernameValue"));
    // The values as typed.
    for (QLabel* value : { m_labelServerValue, m_labelPortValue, m_labelSecurityValue, m_labelUsernameValue }) {
        // Under QLabel's default AutoText a value that looks like HTML would be rendered and its
        // tags would vanish from the preview.
        value->setTextFormat(Qt::PlainText);
    }
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("POP3 Server:"), m_labelServerValue);
    layout->addRow(tr("POP3 Port:"), m_labelPortValue);
    layout->addRow(tr("Security:"), m_labelSecurityValue);
    layout->addRow(tr("Username:"), m_labelUsernameValue);
}

void PreviewSettingsPage::setConnectionSettings(const ConnectionSettings& settings)
{
    m_labelServerValue->setText(settings.host());
    // A plain %1 applies no locale grouping, so port 1995 reads 1995 and not 1,995.
    m_labelPortValue->setText(QStringLiteral("%1").arg(settings.port()));
    switch (settings.type()) {
    case ConnectionSettings::Plain:
        m_labelSecurityValue->setText(QStringLiteral("No Security"));
        break;
    case ConnectionSettings::SslTls:
        m_labelSecurityValue->setText(QStringLiteral("SSL"));
        break;
    case ConnectionSettings::StartTls:
        m_labelSecurityValue->setText(QStringLiteral("START/TLS"));
        break;
    default:
        // Clearing keeps a type outside the three from showing the security text of an earlier
        // call.
        m_labelSecurityValue->clear();
    }
    m_labelUsernameValue->setText(settings.username());
}
