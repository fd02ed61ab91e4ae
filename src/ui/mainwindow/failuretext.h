#pragma once

#include <QPlainTextEdit>

// The status bar's place for failures the user still has to act on (an account's fetch or send).
// It grows with its text, wrapping anywhere, up to kMaxLines lines, and never widens the window:
// a long failure (a server's reply and what to do) never pushes the window's page out of view.
// A text longer than that loses the middle of what it shows, so that its start (whose failure)
// and its end (what to do) stay in view; the tool tip (a screen of it, ToolTipText) and a copy hold
// it whole. The text can be selected and copied.
class FailureText : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int kMaxLines = 4;

    explicit FailureText(QWidget* parent = nullptr);

    // Shows the text, or hides the area when it is empty.
    void setText(const QString& text);
    // The whole text, also when its middle is not shown.
    QString text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // The lines the text takes at the given width.
    int lineCount(const QString& text, int width) const;
    // Lays the text out for the present width and font: what it shows, and the area's height.
    void fit();

    QString m_text;
    // Where the shown text leaves out the middle of the whole, -1 when it shows it whole.
    int m_cutAt = -1;
    int m_fittedWidth = -1;
};
