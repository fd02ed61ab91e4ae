#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

// Window tests look at what the user would see: the window rendered offscreen
// to an image, and the texts of its widget tree. A failed check keeps the
// picture in the build folder ("artefacts/<name>.png") for a person to look at.
class WindowShot
{
public:
    // Shows and lays out the window (offscreen) and renders it.
    static QImage render(QWidget* window);
    // True when the picture has more than one colour.
    static bool hasContent(const QImage& image);
    // Texts shown by the widget tree: window titles, labels, buttons, line and
    // text edits, group boxes, tabs, item views' rows and web pages' text.
    static QStringList texts(QWidget* window);
    // Renders the window and checks that it is not blank and shows every
    // expected text (as part of some text). On failure the picture is kept and
    // `problem` says what was wrong.
    static bool check(QWidget* window, const QStringList& expected, const QString& name, QString* problem = nullptr);
    static QString artefactDir();
    // Keeps the picture as "<artefactDir>/<name>.png"; returns the path, empty on failure.
    static QString keep(const QImage& image, const QString& name);
};
