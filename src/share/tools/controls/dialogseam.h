#pragma once

#include <QColor>
#include <QFileDialog>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Every modal dialog goes through here (message boxes, file, colour, font and
// text input dialogs, and the windows' own dialogs and wizards run with exec()),
// so that tests can answer them instead of blocking on a window nobody sees.
//
// A message box shows its texts as plain text, whatever they hold: they quote server replies,
// subjects, names and file names, which a box left to guess (Qt::AutoText) would show as markup,
// following links and loading images and local files. Only a RichText, markup the caller wrote
// itself with every outside word in it escaped, is shown as rich text.
class DialogSeam
{
public:
    // Markup of the client's own; any outside word in it is escaped (QString::toHtmlEscaped()).
    struct RichText
    {
        explicit RichText(const QString& markup)
            : html(markup)
        { }
        QString html;
    };

    struct MessageBoxRequest
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QString informativeText;
        QString detailedText;
        // How the box shows `text`: Qt::PlainText, or Qt::RichText for a RichText. The
        // informative and the detailed text are always plain.
        Qt::TextFormat textFormat = Qt::PlainText;
    };

    // OpenFiles: the responder answers the chosen names separated by line feeds.
    enum FileDialogKind { OpenFile, SaveFile, ExistingDirectory, OpenFiles };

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

    struct ColorDialogRequest
    {
        QColor initial;
        QString title;
    };

    struct FontDialogRequest
    {
        QFont initial;
        QString title;
    };

    using MessageBoxResponder = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
    using FileDialogResponder = std::function<QString(const FileDialogRequest&)>;
    // Answers a text input: the text, and false in *accepted when cancelled.
    using TextInputResponder = std::function<QString(const TextInputRequest&, bool* accepted)>;
    // Answers a colour dialog: an invalid colour when cancelled.
    using ColorDialogResponder = std::function<QColor(const ColorDialogRequest&)>;
    // Answers a font dialog: the font, and false in *accepted when cancelled.
    using FontDialogResponder = std::function<QFont(const FontDialogRequest&, bool* accepted)>;
    // Answers a dialog of our own instead of its exec(): the test reads or fills
    // the dialog and returns its result code (QDialog::Accepted, QDialog::Rejected...).
    using DialogResponder = std::function<int(QDialog* dialog)>;

    static QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton, const QIcon& windowIcon = QIcon());

    // The same with an informative text under the main one.
    static QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, const QString& informativeText, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton);

    // With a detailed text behind the box's details button as well.
    static QMessageBox::StandardButton messageBoxWithDetails(QWidget* parent, QMessageBox::Icon icon,
        const QString& title, const QString& text, const QString& informativeText, const QString& detailedText,
        QMessageBox::StandardButtons buttons);

    // A box whose text is the client's own markup.
    static QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const RichText& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Gives an empty box what `request` asks for, each text in its format before it is set (a
    // label reads markup, loading what it names, as its text is set). Tests show a request's box.
    static void fillMessageBox(QMessageBox* box, const MessageBoxRequest& request);

    static QString getOpenFileName(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter);
    static QStringList getOpenFileNames(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter);
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
        const QString& filter, QFileDialog::Options options = QFileDialog::Options());
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory);
    static QString getText(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode echoMode,
        const QString& text, bool* accepted);

    // An invalid colour when cancelled.
    static QColor getColor(const QColor& initial, QWidget* parent, const QString& title);
    static QFont getFont(bool* accepted, const QFont& initial, QWidget* parent, const QString& title);
    // Runs the dialog modally (its exec()) and returns its result code.
    static int exec(QDialog* dialog);

    // Tests only: answer instead of showing; an empty function restores the real dialogs.
    static void setMessageBoxResponder(const MessageBoxResponder& responder);
    static void setFileDialogResponder(const FileDialogResponder& responder);
    static void setTextInputResponder(const TextInputResponder& responder);
    static void setColorDialogResponder(const ColorDialogResponder& responder);
    static void setFontDialogResponder(const FontDialogResponder& responder);
    static void setDialogResponder(const DialogResponder& responder);

private:
    static QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, const QString& informativeText, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton, const QIcon& windowIcon);
    static QMessageBox::StandardButton messageBox(QWidget* parent, const MessageBoxRequest& request,
        QMessageBox::StandardButton defaultButton, const QIcon& windowIcon);
};
