/*
 * Builds a fixed-size Yes/No question with a white panel on top, a check box below it and the
 * buttons last. All the work happens in the constructor, and the standard accept and reject slots
 * end the dialog. Nothing is deleted here: the caller runs the dialog, looks at its result, and
 * reads deleteItemsInside() while the object still exists.
 */
#include "ui/settings/deletecustomfolderdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>

DeleteCustomFolderDialog::DeleteCustomFolderDialog(QWidget* parent)
    : QDialog(parent)
    , m_checkBox(new QCheckBox(tr("Delete all items inside"), this))
{
    // The question picture lives in the static library of the windows' pictures.
    Q_INIT_RESOURCE(images);
    setObjectName(QStringLiteral("DeleteCustomFolderDialog"));
    setWindowTitle(tr("Delete Folder"));
    resize(373, 171);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSizeGripEnabled(false);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget"));
    panel->setMinimumSize(0, 80);
    QPalette white = panel->palette();
    // A child widget does not paint its own background by default, so the white shows only
    // together with setAutoFillBackground below.
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    panel->setAutoFillBackground(true);
    auto* label = new QLabel(tr("Are you sure you want to delete selected folder?"), panel);
    label->setObjectName(QStringLiteral("label"));
    label->setWordWrap(true);
    auto* labelIcon = new QLabel(panel);
    labelIcon->setObjectName(QStringLiteral("labelIcon"));
    labelIcon->setFixedSize(51, 51);
    labelIcon->setScaledContents(true);
    // The path resolves only after the resource is registered, so Q_INIT_RESOURCE has to run
    // first. QPixmap reports a path it can't find only by staying null, which would leave a blank
    // 51 by 51 square.
    labelIcon->setPixmap(QPixmap(QStringLiteral(":/res/images/") + QStringLiteral("dialog-question.png")));
    // Laid out, not placed: a fixed 13-pixel line cut the question at larger fonts.
    auto* panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(10, 10, 10, 10);
    panelRow->setSpacing(29);
    panelRow->addWidget(labelIcon, 0, Qt::AlignTop);
    panelRow->addWidget(label, 1);

    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    auto* checkRow = new QHBoxLayout;
    checkRow->setObjectName(QStringLiteral("horizontalLayout"));
    checkRow->addSpacing(10);
    checkRow->addWidget(m_checkBox);
    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonRow->addWidget(buttonBox);
    buttonRow->addSpacing(10);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    // Read before the margins are overwritten: the style's bottom margin stays under the buttons,
    // while the other three become 0 so that the white panel touches the window's edges. The
    // 10-pixel spacings in the two rows stand in for the side margins lost this way.
    const int bottom = layout->contentsMargins().bottom();
    layout->setContentsMargins(0, 0, 0, bottom);
    layout->addWidget(panel);
    layout->addLayout(checkRow);
    layout->addLayout(buttonRow);
    // The box emits accepted for Yes and rejected for No, because the roles of these standard
    // buttons decide the signal.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Freezes the 373 by 171 set by resize above, so the user can't resize the window.
    setFixedSize(width(), height());
}

// The tick is independent of the answer: it can be true after No as well, so check the dialog's
// result first. An untouched box gives false.
bool DeleteCustomFolderDialog::deleteItemsInside() const
{
    return m_checkBox->isChecked();
}
