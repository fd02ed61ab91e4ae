/*
 * Edits the dictionary folder and the user's word list in widgets, and stores them on
 * confirmation. The constructor fills the widgets from the Speller and the user dictionary file,
 * the slots change the widgets alone, and saveSettings() writes back what differs. m_changed
 * records that a word was added or removed.
 */
#include "spellcheckdialog.h"

#include "share/tools/controls/dialogseam.h"
#include "share/tools/fileutils.h"
#include "share/tools/settingsfile.h"
#include "share/tools/log/logger.h"
#include "spellcheck/speller.h"
#include "ui_spellcheckdialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

static Log::Logger l("SpellCheckDialog");

SpellCheckDialog::SpellCheckDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::SpellCheckDialog)
{
    ui->setupUi(this);
    ui->dictPath->setText(Speller::instance()->dictionaryPath());

    QFile file(Speller::userDictionaryPath());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        while (!stream.atEnd()) {
            QString word;
            // Reads up to the next white space, so words may be separated by blanks as well as
            // line ends. The last read may yield an empty word after a trailing line end, which is
            // skipped below.
            stream >> word;
            word = word.trimmed();
            if (!word.isEmpty()) {
                // Each word goes on top, so a file with a, b, c is listed as c, b, a;
                // saveSettings() writes the order of the list.
                ui->userDictList->insertItem(0, word);
            }
        }
    } else {
        // A missing file is no obstacle: the dialog opens with an empty list.
        l.warn(this) << "SpellCheckDialog: Cannot open file" << file.fileName() << "for reading!";
    }

    connect(ui->pathPushButton, &QPushButton::clicked, this, &SpellCheckDialog::changeDictionaryPath);
    connect(ui->add, &QPushButton::clicked, this, &SpellCheckDialog::addUserWord);
    connect(ui->remove, &QPushButton::clicked, this, &SpellCheckDialog::removeUserWord);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SpellCheckDialog::saveSettings);
    ui->userDictList->setFocus();
}

SpellCheckDialog::~SpellCheckDialog()
{
    delete ui;
}

void SpellCheckDialog::changeDictionaryPath()
{
    const QString folder
        = DialogSeam::getExistingDirectory(this, tr("Choose dictionary path..."), ui->dictPath->text());
    // An empty result means the choice was cancelled, and the old folder stays.
    if (!folder.isEmpty()) {
        ui->dictPath->setText(folder);
    }
}

void SpellCheckDialog::addUserWord()
{
    bool accepted = false;
    const QString word
        = DialogSeam::getText(nullptr, tr("Add new word..."), tr("Add new word:"), QLineEdit::Normal, QString(), &accepted);
    if (!accepted || word.isEmpty()) {
        return;
    }
    ui->userDictList->addItem(word);
    ui->userDictList->setCurrentRow(ui->userDictList->count() - 1);
    m_changed = true;
}

void SpellCheckDialog::removeUserWord()
{
    const int row = ui->userDictList->currentRow();
    if (row < 0) {
        return;
    }
    // takeItem() hands the item over to the caller, who has to delete it.
    delete ui->userDictList->takeItem(row);
    m_changed = true;
}

void SpellCheckDialog::saveSettings()
{
    // Compared with the speller's current folder, so confirming an untouched path writes no
    // setting.
    if (ui->dictPath->text() != Speller::instance()->dictionaryPath()) {
        SettingsFile settings(Speller::settingsFilePath());
        settings.setValue(QStringLiteral("SpellCheck/dictionaryPath"), ui->dictPath->text());
    }
    // An unchanged list leaves the file untouched, which also spares a file that could not be read
    // at the start.
    if (!m_changed) {
        return;
    }
    QByteArray words;
    for (int row = 0; row < ui->userDictList->count(); ++row) {
        words += ui->userDictList->item(row)->text().toUtf8() + '\n';
    }
    // The whole list or the old file: a full disk must not cut the user's words.
    if (!FileUtils::writeWhole(Speller::userDictionaryPath(), words)) {
        DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
            tr("Your word list could not be saved."), QMessageBox::Ok);
    }
}
