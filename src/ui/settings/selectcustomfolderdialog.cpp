/*
 * Fills a combo box with an account's custom folders and returns the id of the chosen one. Each
 * entry carries its folder id as item data, so the shown name plays no part in finding the folder
 * again. The list is not refreshed after construction.
 */
#include "ui/settings/selectcustomfolderdialog.h"

#include "engine/manager.h"
#include "share/tools/outsidetext.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

SelectCustomFolderDialog::SelectCustomFolderDialog(int profileId, QWidget* parent)
    : QDialog(parent)
    , m_profileId(profileId)
    , m_foldersComboBox(new QComboBox(this))
{
    setObjectName(QStringLiteral("SelectCustomFolderDialog"));
    setWindowTitle(tr("Select Folder"));
    resize(309, 69);
    m_foldersComboBox->setObjectName(QStringLiteral("foldersComboBox"));
    auto* okButton = new QPushButton(tr("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_foldersComboBox);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // In the store's order; an unreadable list leaves the box empty.
    bool ok = false;
    const QList<CustomFolder> folders = Manager::instance()->customFoldersList(m_profileId, &ok);
    if (ok) {
        for (const CustomFolder& folder : folders) {
            // The first item added to an empty combo box becomes the current one, so OK without
            // touching the box picks the first folder.
            m_foldersComboBox->addItem(OutsideText::shown(folder.name()), folder.id());
        }
    }
}

// Returns the current entry even after Cancel, so check the dialog's result first. A 0 can mean
// either no folders or a list that could not be read.
int SelectCustomFolderDialog::selectedFolderId() const
{
    if (m_foldersComboBox->count() == 0) {
        return 0;
    }
    return m_foldersComboBox->currentData().toInt();
}
