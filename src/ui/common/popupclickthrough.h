#pragma once

#include <QObject>

class QWidget;

// A completion popup takes every mouse press while it shows. A press outside it only closed it,
// so the click was lost and the next key went to the line that owned the popup. With this on the
// popup, such a press closes it and then lands where the user clicked, as if no popup had been
// there: that widget takes the focus and the press.
class PopupClickThrough : public QObject
{
    Q_OBJECT

public:
    // Installs itself on the popup, as the popup's child; once is enough.
    static void install(QWidget* popup);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PopupClickThrough(QWidget* popup);
};
