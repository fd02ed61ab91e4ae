#pragma once

#include <QLineEdit>

// A line edit with a clear button inside, shown while there is text; the button clears
// the text and then reports it.
class LineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEdit(QWidget* parent = nullptr);

signals:
    void clearClicked();

private slots:
    void updateClearButton(const QString& text);

private:
    class QAction* m_clearAction;
};
