#pragma once

#include <QWizardPage>

class QPushButton;
class QTextEdit;

// The result of an import or export: a subtitle that says it, and the worker's error text
// behind a Details button that shows and hides it.
class FinishedPage : public QWizardPage
{
    Q_OBJECT
public:
    FinishedPage(const QString& title, const QString& subTitle, QWidget* parent = nullptr);

    void setResultText(const QString& text) { setSubTitle(text); }
    void setError(const QString& text);
    bool isDetailsButtonShown() const;
    QString errorText() const;

private slots:
    void slotShowHideDetails();

private:
    QPushButton* m_detailsButton;
    QTextEdit* m_detailsTextEdit;
};
