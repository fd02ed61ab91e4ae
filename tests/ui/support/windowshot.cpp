/*
 * Renders a widget tree to an image and collects its texts, so that a test can ask whether a
 * window is blank and whether it shows certain words. check() ties the steps together: it renders
 * first, which also shows the window, then tests the pixels, gathers the texts and saves the
 * picture if something was wrong. No state is kept between calls, but a window that was hidden
 * stays shown afterwards.
 */
#include "windowshot.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QWebFrame>
#include <QWebView>

namespace {
// Walks the model depth first, so a child's texts follow those of its parent cell. Column headers
// come last, and only when the walk began at the invalid root index.
void modelTexts(const QAbstractItemModel* model, const QModelIndex& parent, QStringList* result)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (!text.isEmpty()) {
                result->append(text);
            }
            // By Qt convention children hang off column 0, so the other columns are not descended
            // into.
            if (column == 0 && model->hasChildren(index)) {
                modelTexts(model, index, result);
            }
        }
    }
    // The test on parent keeps the nested calls from adding the headers again for each branch.
    for (int column = 0; column < model->columnCount(parent) && !parent.isValid(); ++column) {
        const QString header = model->headerData(column, Qt::Horizontal).toString();
        if (!header.isEmpty()) {
            result->append(header);
        }
    }
}
} // namespace

QImage WindowShot::render(QWidget* window)
{
    if (!window) {
        return QImage();
    }
    if (!window->isVisible()) {
        window->show();
    }
    // The wait can time out; events are then processed and the window is grabbed anyway.
    if (!QTest::qWaitForWindowExposed(window)) {
        QApplication::processEvents();
    }
    QApplication::processEvents();
    return window->grab().toImage();
}

bool WindowShot::hasContent(const QImage& image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        return false;
    }
    // RGB32 stores each pixel as one 32-bit QRgb, which the cast of the scan line below relies on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (line[x] != first) {
                return true;
            }
        }
    }
    return false;
}

QStringList WindowShot::texts(QWidget* window)
{
    QStringList result;
    if (!window) {
        return result;
    }
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : qAsConst(widgets)) {
        // Relative visibility does not need the window to be on screen. Widgets hidden inside it,
        // such as the pages behind the current tab, are left out.
        if (!widget->isVisibleTo(window) && widget != window) {
            continue;
        }
        if (widget->isWindow() && !widget->windowTitle().isEmpty()) {
            result.append(widget->windowTitle());
        }
        // Label and button texts are taken raw, with mnemonics and markup: a button set to "Sa&ve"
        // does not match an expected "Save".
        if (auto label = qobject_cast<QLabel*>(widget)) {
            result.append(label->text());
        } else if (auto button = qobject_cast<QAbstractButton*>(widget)) {
            result.append(button->text());
        } else if (auto line = qobject_cast<QLineEdit*>(widget)) {
            result.append(line->text());
        } else if (auto edit = qobject_cast<QTextEdit*>(widget)) {
            result.append(edit->toPlainText());
        } else if (auto plain = qobject_cast<QPlainTextEdit*>(widget)) {
            result.append(plain->toPlainText());
        } else if (auto group = qobject_cast<QGroupBox*>(widget)) {
            result.append(group->title());
        } else if (auto tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                result.append(tabs->tabText(i));
            }
        } else if (auto view = qobject_cast<QAbstractItemView*>(widget)) {
            if (view->model()) {
                modelTexts(view->model(), view->rootIndex(), &result);
            }
        } else if (auto web = qobject_cast<QWebView*>(widget)) {
            result.append(web->page()->mainFrame()->toPlainText());
        }
    }
    result.removeAll(QString());
    return result;
}

bool WindowShot::check(QWidget* window, const QStringList& expected, const QString& name, QString* problem)
{
    const QImage image = render(window);
    QStringList problems;
    if (!hasContent(image)) {
        problems.append(QStringLiteral("the window is blank"));
    }
    // Matching is by substring, so "Save" is found in "Save as". The line breaks stop words of
    // neighbouring widgets from running together into a false match.
    const QString shown = texts(window).join(QLatin1Char('\n'));
    for (const QString& text : expected) {
        if (!shown.contains(text)) {
            problems.append(QStringLiteral("\"%1\" is not shown").arg(text));
        }
    }
    if (problems.isEmpty()) {
        return true;
    }
    // The path is empty if the picture could not be saved, as with the null image of a null
    // window.
    const QString kept = keep(image, name);
    if (problem) {
        *problem = problems.join(QLatin1String("; ")) + QStringLiteral(" (picture: %1)").arg(kept);
    }
    return false;
}

QString WindowShot::artefactDir()
{
    // The macro must expand to a quoted string literal.
    return QStringLiteral(BREVANT_ARTEFACT_DIR);
}

QString WindowShot::keep(const QImage& image, const QString& name)
{
    // mkpath also succeeds when the folder already exists. A later picture of the same name
    // replaces the earlier one.
    if (!QDir().mkpath(artefactDir())) {
        return QString();
    }
    const QString path = artefactDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(path, "PNG") ? path : QString();
}
