#pragma once

#include <QObject>
#include <QPoint>

// Watches the editor's web view ahead of the page: reports presses, moves and
// double clicks (which the page never gets), the paste shortcut (after the page
// has pasted) and the separators that end a typed word.
class WysiwygEventFilter : public QObject
{
    Q_OBJECT

public:
    explicit WysiwygEventFilter(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void webViewDoubleClicked(const QPoint& pos);
    void webViewMousePressed(const QPoint& pos);
    void webViewMouseMoved(const QPoint& pos);
    void paste();
    void newWord(int separator);
    // A key, a press or input-method text is about to reach the page (before any signal above).
    void userInput();
};
