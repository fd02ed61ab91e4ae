#pragma once

#include <QWidget>

class Ui_ProgressBar;

// A busy indicator: an endless animation beside a short text.
class ProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressBar(QWidget* parent = nullptr);
    ~ProgressBar() override;

    void setLabel(const QString& text);
    QString label() const;

private:
    Ui_ProgressBar* m_ui;
};
