#pragma once

#include <QtGlobal>

class QWebView;
class QWidget;

// Web views keep the zoom their page was laid out for.
qreal dpiScalingZoomFactor();
void autoZoomWebViewByDpi(QWebView* view);
// Flat tool buttons that show a frame on hover, as in every window's tool bars.
void applyWindowsStyleForButton(QWidget* button);
void applyWindowsStyleForButtonWithMenu(QWidget* button);
