#pragma once

#include <functional>

class QWidget;

// Where a window opens: centred on the window it belongs to, and moved back onto that window's
// screen where it fits. A window or dialog made without a parent belongs to the window the user
// works in, else to the main window, else to none (the screen's centre). Window managers leave
// a large window where it was created, in the screen's corner.
class WindowPlacement
{
public:
    // What a window or dialog made with this parent opens over: the parent, else the active
    // window, else a shown main window; null when there is none. `window` is never its own.
    static QWidget* owner(QWidget* parent, const QWidget* window = nullptr);
    // Places the window now, at its present size.
    static void centre(QWidget* window);
    // Places the window when it is first shown, at the size it has then.
    static void centreWhenShown(QWidget* window);
    // Runs `run` once the shown window is on the screen (its first expose), where the window
    // manager has placed it: until then its position is only the one asked for, and a window
    // centred on it lands elsewhere. Nothing once the window is gone.
    static void whenOnScreen(QWidget* window, const std::function<void()>& run);
};
