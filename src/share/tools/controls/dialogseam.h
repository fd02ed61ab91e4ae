#pragma once

#include <QFileDialog>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// Every modal message box and file dialog goes through here, so that tests can
// answer them instead of blocking on a window nobody sees.
class DialogSeam
{
public:
    struct MessageBoxRequest
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QString informativeText;
    };

    enum FileDialogKind { OpenFile, SaveFile, ExistingDirectory };

    struct FileDialogRequest
    {
        FileDialogKind kind;
        QString caption;
        QString directory;
        QString filter;
    };

    struct TextInputRequest
    {
        QString title;
        QString label;
        QLineEdit::EchoMode echoMode;
        QString text;
    };

    using MessageBoxResponder = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
    using FileDialogResponder = std::function<QString(const FileDialogRequest&)>;
    // Answers a text input: the text, and false in *accepted when cancelled.
    using TextInputResponder = std::function<QString(const TextInputRequest&, bool* accepted)>;

    static QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton, const QIcon& windowIcon = QIcon());

    // The same with an informative text under the main one.
    static QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, const QString& informativeText, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton);

    static QString getOpenFileName(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter);
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
        const QString& filter, QFileDialog::Options options = QFileDialog::Options());
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory);
    static QString getText(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode echoMode,
        const QString& text, bool* accepted);

    // Tests only: answer instead of showing; an empty function restores the real dialogs.
    static void setMessageBoxResponder(const MessageBoxResponder& responder);
    static void setFileDialogResponder(const FileDialogResponder& responder);
    static void setTextInputResponder(const TextInputResponder& responder);

private:
    static QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, const QString& informativeText, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton, const QIcon& windowIcon);
};
