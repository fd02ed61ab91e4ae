#pragma once

#include <QWizardPage>

class QLabel;
class QProgressBar;

// A busy bar and the worker's latest progress text; never complete (only the worker's end
// leaves it). With a caption the text stands beside it ("Downloading:" "3 of 5").
class ProgressPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit ProgressPage(const QString& caption = QString(), const QString& initialText = QString(),
        QWidget* parent = nullptr);

    bool isComplete() const override { return false; }
    QString progressText() const;

public slots:
    void setProgress(const QString& text);

private:
    QProgressBar* m_progressBar;
    QLabel* m_progressLabel;
};
