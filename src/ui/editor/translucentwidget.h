#pragma once

#include <QWidget>

class SizeGrip;

namespace Ui {
class TranslucentWidget;
}

// The yellow see-through overlay laid over an image while it is resized; its grip
// resizes the overlay itself (a sub-window), never the editor's window.
class TranslucentWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TranslucentWidget(QWidget* parent);
    ~TranslucentWidget() override;

    SizeGrip* sizeGrip() const { return m_sizeGrip; }

signals:
    void resizeFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::TranslucentWidget* m_ui;
    SizeGrip* m_sizeGrip;
};
