/*
 * Lays out a progress bar and a text label for a running worker; after construction only the
 * label's text changes, through setProgress().
 */
#include "ui/importexport/progresspage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

ProgressPage::ProgressPage(const QString& caption, const QString& initialText, QWidget* parent)
    : QWizardPage(parent)
    , m_progressBar(new QProgressBar(this))
    , m_progressLabel(new QLabel(initialText, this))
{
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // Equal ends put QProgressBar in its busy state, so no total is needed.
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(false);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_progressBar);
    if (caption.isEmpty()) {
        layout->addWidget(m_progressLabel);
    } else {
        // Made without a parent because addLayout() below hands it to the page's layout; the
        // stretch keeps the text next to its caption.
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(caption, this));
        row->addWidget(m_progressLabel);
        row->addStretch();
        layout->addLayout(row);
    }
    layout->addStretch();
}

QString ProgressPage::progressText() const
{
    return m_progressLabel->text();
}

void ProgressPage::setProgress(const QString& text)
{
    m_progressLabel->setText(text);
}
