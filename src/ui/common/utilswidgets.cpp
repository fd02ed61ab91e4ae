/*
 * Sets the zoom of web views and the style sheets of tool buttons; null widgets are ignored.
 */
#include "ui/common/utilswidgets.h"

#include <QWebView>
#include <QWidget>

namespace {
// A pressed button under the mouse matches both later rules: the gradient comes from one, the
// border from the other.
const char kButtonStyle[]
    = "QToolButton {border: none; } QToolButton:pressed { background-color: qlineargradient( x1: 0, y1: 0, x2: 0, "
      "y2: 1, stop: 0 #ADAEB3, stop: 1 #f6f7fa ); } QToolButton:hover { border: 2px solid lightgray; } ";
const char kMenuButtonStyle[] = "QToolButton::menu-button { border: none; } QToolButton { padding-right: 5px; } ";
} // namespace

qreal dpiScalingZoomFactor()
{
    return 1.0;
}

void autoZoomWebViewByDpi(QWebView* view)
{
    if (view) {
        view->setZoomFactor(dpiScalingZoomFactor());
    }
}

void applyWindowsStyleForButton(QWidget* button)
{
    if (button) {
        button->setStyleSheet(QLatin1String(kButtonStyle));
    }
}

void applyWindowsStyleForButtonWithMenu(QWidget* button)
{
    if (button) {
        // Both parts go in one call because setStyleSheet replaces the previous sheet. The second
        // QToolButton rule only adds padding, so the first one's missing border remains.
        button->setStyleSheet(QLatin1String(kButtonStyle) + QLatin1String(kMenuButtonStyle));
    }
}
