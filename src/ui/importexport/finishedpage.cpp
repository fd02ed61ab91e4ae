/*
 * Shows the outcome of a run and keeps its error text folded away. The details stay hidden until
 * setError reveals the button, which then toggles the text.
 */
#include "ui/importexport/finishedpage.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

FinishedPage::FinishedPage(const QString& title, const QString& subTitle, QWidget* parent)
    : QWizardPage(parent)
    , m_detailsButton(new QPushButton(tr("Details"), this))
    , m_detailsTextEdit(new QTextEdit(this))
{
    setTitle(title);
    setSubTitle(subTitle);
    m_detailsButton->setObjectName(QStringLiteral("detailsButton"));
    m_detailsTextEdit->setObjectName(QStringLiteral("detailsTextEdit"));
    m_detailsTextEdit->setReadOnly(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_detailsButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_detailsTextEdit);
    layout->addStretch();
    m_detailsButton->hide();
    m_detailsTextEdit->hide();
    connect(m_detailsButton, &QPushButton::clicked, this, &FinishedPage::slotShowHideDetails);
}

// Each call replaces the text, so after several errors only the last one remains.
void FinishedPage::setError(const QString& text)
{
    m_detailsButton->show();
    m_detailsTextEdit->setPlainText(text);
}

// Tests isHidden because isVisible would also be false while the page itself is not on screen.
bool FinishedPage::isDetailsButtonShown() const
{
    return !m_detailsButton->isHidden();
}

QString FinishedPage::errorText() const
{
    return m_detailsTextEdit->toPlainText();
}

void FinishedPage::slotShowHideDetails()
{
    // A hidden text is shown and a shown one hidden, with no separate flag to keep in step.
    m_detailsTextEdit->setVisible(m_detailsTextEdit->isHidden());
}
