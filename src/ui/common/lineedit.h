#pragma once

#include <QLineEdit>

class QToolButton;

// A search field with a small clear button inside its right edge, shown while there is
// text; the button clears the text and then reports it.
class LineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEdit(QWidget* parent = nullptr);

signals:
    void clearClicked();

public slots:
    void updateCloseButton(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* m_clearButton;
};
