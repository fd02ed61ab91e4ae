#include "ui/common/lineedit.h"

#include <QAction>
#include <QStyle>

LineEdit::LineEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_clearAction(addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition))
{
    m_clearAction->setVisible(false);
    connect(m_clearAction, &QAction::triggered, this, [this] {
        clear();
        emit clearClicked();
    });
    connect(this, &QLineEdit::textChanged, this, &LineEdit::updateClearButton);
}

void LineEdit::updateClearButton(const QString& text)
{
    m_clearAction->setVisible(!text.isEmpty());
}
