/*
 * Opens modal dialogs through one place where a responder can answer instead of the user. Message
 * boxes, file dialogs, text input, colours and fonts hand their responder a request and return its
 * answer; without a responder, Qt's dialog opens with the parent from WindowPlacement::owner. exec
 * does the same for a dialog the caller has built. The messageBox overloads and
 * messageBoxWithDetails meet in the overload that takes a MessageBoxRequest. Responders are
 * process-wide and stay until replaced.
 */
#include "dialogseam.h"

#include "windowplacement.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>

namespace {
// The static lives inside a function, so it is built on first use. It is returned by reference,
// because the setter assigns through the same function that the dialog calls read.
DialogSeam::MessageBoxResponder& messageBoxResponder()
{
    static DialogSeam::MessageBoxResponder responder;
    return responder;
}

DialogSeam::FileDialogResponder& fileDialogResponder()
{
    static DialogSeam::FileDialogResponder responder;
    return responder;
}
DialogSeam::TextInputResponder& textInputResponder()
{
    static DialogSeam::TextInputResponder responder;
    return responder;
}
DialogSeam::ColorDialogResponder& colorDialogResponder()
{
    static DialogSeam::ColorDialogResponder responder;
    return responder;
}

DialogSeam::FontDialogResponder& fontDialogResponder()
{
    static DialogSeam::FontDialogResponder responder;
    return responder;
}

DialogSeam::DialogResponder& dialogResponder()
{
    static DialogSeam::DialogResponder responder;
    return responder;
}
} // namespace

QMessageBox::StandardButton DialogSeam::messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
    const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
    const QIcon& windowIcon)
{
    return messageBox(parent, icon, title, text, QString(), buttons, defaultButton, windowIcon);
}

QMessageBox::StandardButton DialogSeam::messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
    const QString& text, const QString& informativeText, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return messageBox(parent, icon, title, text, informativeText, buttons, defaultButton, QIcon());
}

QMessageBox::StandardButton DialogSeam::messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
    const QString& text, const QString& informativeText, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton, const QIcon& windowIcon)
{
    // No text format is given here, so the default of MessageBoxRequest applies.
    return messageBox(parent, MessageBoxRequest { icon, title, text, buttons, informativeText, QString() },
        defaultButton, windowIcon);
}

QMessageBox::StandardButton DialogSeam::messageBoxWithDetails(QWidget* parent, QMessageBox::Icon icon,
    const QString& title, const QString& text, const QString& informativeText, const QString& detailedText,
    QMessageBox::StandardButtons buttons)
{
    return messageBox(parent, MessageBoxRequest { icon, title, text, buttons, informativeText, detailedText },
        QMessageBox::NoButton, QIcon());
}

// This overload asks for Qt::RichText, so text.html is read as markup: a caller that inserts a
// plain name or message must escape it, or a "<" in it may be taken for a tag.
QMessageBox::StandardButton DialogSeam::messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
    const RichText& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return messageBox(parent, MessageBoxRequest { icon, title, text.html, buttons, QString(), QString(), Qt::RichText },
        defaultButton, QIcon());
}

// Fills the box from the request alone and does not show it. The default button and the window
// icon are not part of the request; messageBox sets them afterwards.
void DialogSeam::fillMessageBox(QMessageBox* box, const MessageBoxRequest& request)
{
    box->setIcon(request.icon);
    box->setWindowTitle(request.title);
    box->setTextFormat(request.textFormat);
    box->setText(request.text);
    box->setStandardButtons(request.buttons);
    if (!request.informativeText.isEmpty()) {
        // The box makes its informative label on the first text, guessing the format: a text
        // of no consequence first, then the label is made plain.
        box->setInformativeText(QStringLiteral(" "));
        // The label is looked up by Qt's internal object name. If there is no such child, the text
        // is still set below, with its format guessed.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
        // This second call reuses the label made above, so the plain format set on it holds for
        // the real text.
        box->setInformativeText(request.informativeText);
    }
    if (!request.detailedText.isEmpty()) {
        // Shown by a plain text editor.
        box->setDetailedText(request.detailedText);
    }
}

QMessageBox::StandardButton DialogSeam::messageBox(QWidget* parent, const MessageBoxRequest& request,
    QMessageBox::StandardButton defaultButton, const QIcon& windowIcon)
{
    // The responder sees only the request: the parent, default button and window icon do not reach
    // it, and no box is created.
    if (messageBoxResponder()) {
        return messageBoxResponder()(request);
    }
    // A box without a parent opens over the window the user works in, not in the screen's centre.
    QMessageBox box(WindowPlacement::owner(parent));
    fillMessageBox(&box, request);
    if (defaultButton != QMessageBox::NoButton) {
        // The default is looked up among the buttons already on the box, so this has to follow
        // fillMessageBox, which adds them.
        box.setDefaultButton(defaultButton);
    }
    if (!windowIcon.isNull()) {
        box.setWindowIcon(windowIcon);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString DialogSeam::getOpenFileName(
    QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    if (fileDialogResponder()) {
        return fileDialogResponder()(FileDialogRequest { OpenFile, caption, directory, filter });
    }
    return QFileDialog::getOpenFileName(WindowPlacement::owner(parent), caption, directory, filter);
}

QStringList DialogSeam::getOpenFileNames(
    QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    if (fileDialogResponder()) {
        // The file responder returns one string, so several paths are separated by newlines:
        // "/a\n/b" becomes two entries. Skipping empty parts turns an empty answer into an empty
        // list, as after a cancelled dialog, instead of a list with one empty name.
        return fileDialogResponder()(FileDialogRequest { OpenFiles, caption, directory, filter })
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return QFileDialog::getOpenFileNames(WindowPlacement::owner(parent), caption, directory, filter);
}

QString DialogSeam::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
    const QString& filter, QFileDialog::Options options)
{
    if (fileDialogResponder()) {
        return fileDialogResponder()(FileDialogRequest { SaveFile, caption, directory, filter });
    }
    // The null pointer stands where Qt would report the chosen filter, so callers do not learn it.
    // The options reach only the real dialog, not the responder's request.
    return QFileDialog::getSaveFileName(WindowPlacement::owner(parent), caption, directory, filter, nullptr, options);
}

QString DialogSeam::getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory)
{
    if (fileDialogResponder()) {
        return fileDialogResponder()(FileDialogRequest { ExistingDirectory, caption, directory, QString() });
    }
    return QFileDialog::getExistingDirectory(WindowPlacement::owner(parent), caption, directory);
}

void DialogSeam::setMessageBoxResponder(const MessageBoxResponder& responder)
{
    messageBoxResponder() = responder;
}

void DialogSeam::setFileDialogResponder(const FileDialogResponder& responder)
{
    fileDialogResponder() = responder;
}

QString DialogSeam::getText(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode echoMode,
    const QString& text, bool* accepted)
{
    if (textInputResponder()) {
        // The responder gets a valid pointer even when the caller passed null for accepted.
        // Starting from false means that a responder which leaves the flag alone counts as
        // cancelled.
        bool answered = false;
        const QString result = textInputResponder()(TextInputRequest { title, label, echoMode, text }, &answered);
        if (accepted) {
            *accepted = answered;
        }
        return result;
    }
    return QInputDialog::getText(WindowPlacement::owner(parent), title, label, echoMode, text, accepted);
}

void DialogSeam::setTextInputResponder(const TextInputResponder& responder)
{
    textInputResponder() = responder;
}

QColor DialogSeam::getColor(const QColor& initial, QWidget* parent, const QString& title)
{
    // Qt's dialog reports a cancel as an invalid QColor, so a responder can express the same by
    // returning one.
    if (colorDialogResponder()) {
        return colorDialogResponder()(ColorDialogRequest { initial, title });
    }
    return QColorDialog::getColor(initial, WindowPlacement::owner(parent), title);
}

QFont DialogSeam::getFont(bool* accepted, const QFont& initial, QWidget* parent, const QString& title)
{
    bool answered = false;
    QFont result;
    if (fontDialogResponder()) {
        result = fontDialogResponder()(FontDialogRequest { initial, title }, &answered);
    } else {
        result = QFontDialog::getFont(&answered, initial, WindowPlacement::owner(parent), title);
    }
    if (accepted) {
        *accepted = answered;
    }
    // After a cancel the caller gets the initial font back, whatever the responder or dialog
    // returned. Only accepted tells a cancel from choosing the initial font again.
    return answered ? result : initial;
}

int DialogSeam::exec(QDialog* dialog)
{
    // A null dialog counts as rejected and is not passed on to the responder.
    if (!dialog) {
        return QDialog::Rejected;
    }
    WindowPlacement::centreWhenShown(dialog);
    if (dialogResponder()) {
        const int result = dialogResponder()(dialog);
        // Since the dialog's own exec() does not run here, the answer is stored in it, so that a
        // later result() agrees with the returned value. setResult does not emit accepted or
        // rejected.
        dialog->setResult(result);
        return result;
    }
    return dialog->exec();
}

void DialogSeam::setColorDialogResponder(const ColorDialogResponder& responder)
{
    colorDialogResponder() = responder;
}

void DialogSeam::setFontDialogResponder(const FontDialogResponder& responder)
{
    fontDialogResponder() = responder;
}

void DialogSeam::setDialogResponder(const DialogResponder& responder)
{
    // The new responder applies from the next exec() call; a call already running keeps its
    // course.
    dialogResponder() = responder;
}
