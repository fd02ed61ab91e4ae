#include "windowplacement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
const char kWatcherName[] = "windowPlacementWatcher";

// A child of the window: places it when it is first shown, then goes.
class ShowWatcher : public QObject
{
public:
    explicit ShowWatcher(QWidget* window)
        : QObject(window)
    {
        setObjectName(QLatin1String(kWatcherName));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window restored by the user (a spontaneous show) stays where the user left it.
        if (event->type() != QEvent::Show || watched != parent() || event->spontaneous()) {
            return false;
        }
        // Placed after the window's own showEvent, where a message box takes its final size,
        // and before the window appears on the screen.
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        WindowPlacement::centre(static_cast<QWidget*>(watched));
        deleteLater();
        return true;
    }
};

// A child of the platform window: runs its work after the window's first expose, then goes.
class ExposeWatcher : public QObject
{
public:
    ExposeWatcher(QWindow* window, QWidget* widget, const std::function<void()>& run)
        : QObject(window)
        , m_widget(widget)
        , m_run(run)
    {
        window->installEventFilter(this);
    }

    // After the expose has been handled, outside the event filter.
    void runSoon()
    {
        parent()->removeEventFilter(this);
        QPointer<QWidget> widget = m_widget;
        const std::function<void()> run = m_run;
        QTimer::singleShot(0, widget, [widget, run] {
            if (widget) {
                run();
            }
        });
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && watched == parent() && static_cast<QWindow*>(watched)->isExposed()) {
            runSoon();
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::function<void()> m_run;
};

// Keeps [start, start + length) inside [low, high) where it fits.
int keptInside(int start, int length, int low, int high)
{
    if (length > high - low) {
        return start;
    }
    return qBound(low, start, high - length);
}
} // namespace

QWidget* WindowPlacement::owner(QWidget* parent, const QWidget* window)
{
    if (parent) {
        return parent;
    }
    const auto usable = [window](QWidget* candidate) {
        return candidate && candidate != window && candidate->isVisible() && !candidate->isMinimized();
    };
    QWidget* active = QApplication::activeWindow();
    if (usable(active)) {
        return active;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* candidate : windows) {
        if (qobject_cast<QMainWindow*>(candidate) && usable(candidate)) {
            return candidate;
        }
    }
    return nullptr;
}

void WindowPlacement::centre(QWidget* window)
{
    if (!window || !window->isWindow()) {
        return;
    }
    const QWidget* parent = owner(window->parentWidget(), window);
    parent = parent ? parent->window() : nullptr;
    QScreen* screen = parent ? parent->screen() : window->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    QRect client(QPoint(), window->size());
    client.moveCenter(parent ? parent->geometry().center() : area.center());
    // move() places the frame; its margins are known once the window exists.
    const QMargins margins = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QRect frame = client.marginsAdded(margins);
    window->move(keptInside(frame.x(), frame.width(), area.left(), area.right() + 1),
        keptInside(frame.y(), frame.height(), area.top(), area.bottom() + 1));
}

void WindowPlacement::centreWhenShown(QWidget* window)
{
    if (window && !window->findChild<QObject*>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly)) {
        new ShowWatcher(window);
    }
}

void WindowPlacement::whenOnScreen(QWidget* window, const std::function<void()>& run)
{
    if (!window) {
        return;
    }
    QWindow* handle = window->window()->windowHandle();
    if (!handle) {
        QTimer::singleShot(0, window, run);
        return;
    }
    auto* watcher = new ExposeWatcher(handle, window, run);
    if (handle->isExposed()) {
        watcher->runSoon();
    }
}
