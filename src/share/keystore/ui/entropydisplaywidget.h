#pragma once

#include <QWidget>

class Ui_EntropyDisplayWidget;

// The key generation dialog's instruction area: one text centred in itself.
class EntropyDisplayWidget : public QWidget
{
    Q_OBJECT

public:
    explicit EntropyDisplayWidget(QWidget* parent = nullptr);
    ~EntropyDisplayWidget() override;

    void setText(const QString& text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString m_text;
    Ui_EntropyDisplayWidget* m_ui;
};
