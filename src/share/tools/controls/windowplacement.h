#pragma once

class QWidget;

// Where a window opens: centred on the window it belongs to (on its screen when it belongs to
// none), and moved back onto that screen where it fits. Window managers leave a large window
// where it was created, in the screen's corner.
class WindowPlacement
{
public:
    // Places the window now, at its present size.
    static void centre(QWidget* window);
    // Places the window when it is first shown, at the size it has then.
    static void centreWhenShown(QWidget* window);
};
