#pragma once

#include <QPlainTextEdit>

// The status bar's place for failures the user still has to act on (an account's fetch or send).
// Its height is bounded, whatever the text: it wraps anywhere, at most kLines lines, and scrolls
// beyond; and it never widens the window. So a long failure (a server's reply and what to do)
// never pushes the window's page out of view. The text can be selected and copied.
class FailureText : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int kLines = 2;

    explicit FailureText(QWidget* parent = nullptr);

    // Shows the text, or hides the area when it is empty.
    void setText(const QString& text);
    QString text() const { return toPlainText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
};
