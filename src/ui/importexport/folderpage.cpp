/*
 * Takes a folder from the chooser and reports it only after checking that it suits the purpose.
 * Setting the path field triggers onFolderPathChanged, which asks refusal for a verdict. An
 * accepted path is sent out through folderChanged; a refused one is warned about, cleared and
 * reported as an empty path, so a listener can treat empty as no folder chosen.
 */
#include "ui/importexport/folderpage.h"

#include "importexport/importexportutils.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
Log::Logger l("FolderPage");

// Ending shared by the three import refusals.
const char kImportHint[] = "You should select directory that contains \"Contacts\" or \"Messages\" or both of them.";
} // namespace

FolderPage::FolderPage(Purpose purpose, QWidget* parent)
    : QWizardPage(parent)
    , m_purpose(purpose)
    , m_folderPathEdit(new QLineEdit(this))
    , m_browseButton(new QToolButton(this))
{
    m_folderPathEdit->setObjectName(QStringLiteral("folderPathEdit"));
    // The user cannot type here, so a path enters through the chooser or setPathTextSilent.
    m_folderPathEdit->setReadOnly(true);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    m_browseButton->setText(QStringLiteral("..."));
    if (purpose == Export) {
        setTitle(tr("Select folder to export"));
        setSubTitle(tr("Select folder where you want to export account data. Selected folder must be an empty "
                       "folder."));
    } else {
        setTitle(tr("Select Import folder"));
        setSubTitle(tr("Select folder from where you want to import account data"));
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(m_folderPathEdit);
    row->addWidget(m_browseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch();
    connect(m_browseButton, &QToolButton::clicked, this, &FolderPage::onBrowseClicked);
    // QLineEdit emits textChanged only when the text differs, so choosing the folder already shown
    // does not run the check again.
    connect(m_folderPathEdit, &QLineEdit::textChanged, this, &FolderPage::onFolderPathChanged);
}

QString FolderPage::path() const
{
    return m_folderPathEdit->text();
}

// Changes the field without running the check. Clearing a refused path with a plain setText would
// check the empty text, which counts as a missing folder, and raise a second warning.
void FolderPage::setPathTextSilent(const QString& text)
{
    const QSignalBlocker blocker(m_folderPathEdit);
    m_folderPathEdit->setText(text);
}

void FolderPage::onBrowseClicked()
{
    const QString caption = m_purpose == Export ? tr("Select Export directory") : tr("Select Import directory");
    const QString chosen = DialogSeam::getExistingDirectory(this, caption, QString());
    // A cancelled chooser returns an empty string, and the earlier path then stays.
    if (!chosen.isEmpty()) {
        m_folderPathEdit->setText(chosen);
    }
}

// Callers test the title alone, so every refusal must have a title that is not empty.
QPair<QString, QString> FolderPage::refusal(const QString& text) const
{
    const QDir dir(text);
    // The empty text needs its own test because QDir treats an empty path as the current
    // directory, which would normally exist.
    const bool exists = !text.isEmpty() && dir.exists();
    // Hidden entries are not listed without QDir::Hidden, so a folder holding nothing else counts
    // as empty.
    const QStringList entries = exists
        ? dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        : QStringList();
    const QString hint = QString::fromLatin1(kImportHint);
    if (m_purpose == Export) {
        if (!exists) {
            l.warn(this) << text << "does not exists";
            return { tr("Directory doesn't exists."), tr("Selected directory doesn't exists. Select another directory.") };
        }
        if (!entries.isEmpty()) {
            l.warn(this) << dir.absolutePath() << "is not empty. You must select an empty directory!!!";
            return { tr("Directory is not empty"),
                tr("Selected directory is not empty. You must select an empty directory!!!") };
        }
        return {};
    }
    if (!exists) {
        return { tr("Selected directory doesn't exists"), tr("Selected directory doesn't exists. ") + hint };
    }
    if (entries.isEmpty()) {
        return { tr("Wrong directory."), tr("Selected directory is empty. ") + hint };
    }
    // One of the two names is enough, and other entries do no harm: a folder with \"Contacts\" and
    // notes.txt is accepted. The comparison is case-sensitive.
    if (!entries.contains(QLatin1String(ImportExportUtils::kTopLevelFolderContacts))
        && !entries.contains(QLatin1String(ImportExportUtils::kTopLevelFolderMessages))) {
        return { tr("Wrong directory."), tr("Selected directory doesn't contain necessary data to import. ") + hint };
    }
    return {};
}

void FolderPage::onFolderPathChanged(const QString& text)
{
    const QPair<QString, QString> refused = refusal(text);
    if (refused.first.isEmpty()) {
        emit folderChanged(text);
        return;
    }
    // The warning comes first, then the silent clearing, then the signal, so path() is already
    // empty when listeners react.
    DialogSeam::messageBox(this, QMessageBox::Warning, refused.first, refused.second, QMessageBox::Ok);
    setPathTextSilent(QString());
    emit folderChanged(QString());
}
