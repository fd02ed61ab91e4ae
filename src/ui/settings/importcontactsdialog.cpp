/*
 * Shows a welcome text with two buttons and reports the choice only through the dialog's result.
 * It imports nothing itself: the caller starts the import when the result is Accepted, and Escape
 * counts as a refusal just like the second button.
 */
#include "ui/settings/importcontactsdialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

ImportContactsDialog::ImportContactsDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportContactsDialog"));
    setWindowTitle(tr("Imports Your Contacts"));
    resize(425, 130);
    auto* grid = new QGridLayout(this);
    auto* label = new QLabel(tr("Welcome to BrevantMail \u2013 your own private network.  Congratulations on taking "
                                "back your privacy.  Get started by Importing your Contacts information from Gmail "
                                "or Yahoo Mail."),
        this);
    label->setObjectName(QStringLiteral("label"));
    // The label's font is changed through a copy and set back, which keeps its family and style
    // and replaces the size alone.
    QFont font = label->font();
    font.setPointSize(9);
    label->setFont(font);
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0);
    // The expanding row takes the spare height, so the buttons stay at the bottom when the window
    // grows.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* importBtn = new QPushButton(tr("Import Contacts"), this);
    importBtn->setObjectName(QStringLiteral("importBtn"));
    auto* noBtn = new QPushButton(tr("No, thanks"), this);
    noBtn->setObjectName(QStringLiteral("noBtn"));
    buttons->addWidget(importBtn);
    buttons->addWidget(noBtn);
    grid->addLayout(buttons, 2, 0);
    connect(noBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(importBtn, &QPushButton::clicked, this, &QDialog::accept);
}
