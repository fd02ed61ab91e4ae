/*
 * Checks the seams through which the client opens dialogs, message boxes, the print dialog and the
 * tray, and how message boxes and tool tips show words from outside. A test either installs a
 * responder that answers in place of the user, or lets the dialog run for real and has onModal
 * close it. Responders outlive the test that set them, so they have to be taken out again. The
 * last test covers the helper that takes and checks pictures of windows.
 */
#include "share/tools/controls/dialogseam.h"
#include "share/tools/controls/tooltiptext.h"
#include "share/tools/outsidetext.h"
#include "trywait.h"
#include "ui/common/printseam.h"
#include "ui/common/trayseam.h"

#include "modaldialogs.h"
#include "shownwords.h"
#include "windowshot.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

class TestUiSeams : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and data row, also when a check failed and the
    // function returned early. The responders capture locals of the tests by reference, so one
    // left in place would use dead variables.
    void cleanup()
    {
        DialogSeam::setColorDialogResponder({});
        DialogSeam::setFontDialogResponder({});
        DialogSeam::setDialogResponder({});
        PrintSeam::setPrintersResponder({});
        PrintSeam::setPrintDialogResponder({});
    }

    void colourAndFontDialogs()
    {
        QList<DialogSeam::ColorDialogRequest> colours;
        DialogSeam::setColorDialogResponder([&](const DialogSeam::ColorDialogRequest& request) {
            colours.append(request);
            // The first call gets a colour and the second an invalid QColor, which is how a
            // cancelled colour dialog answers.
            return colours.size() == 1 ? QColor(Qt::red) : QColor();
        });
        QCOMPARE(DialogSeam::getColor(Qt::black, nullptr, QStringLiteral("Select Text Color")), QColor(Qt::red));
        QVERIFY(!DialogSeam::getColor(Qt::black, nullptr, QStringLiteral("Select Text Color")).isValid());
        QCOMPARE(colours.first().title, QStringLiteral("Select Text Color"));
        QCOMPARE(colours.first().initial, QColor(Qt::black));

        const QFont initial(QStringLiteral("Serif"), 10);
        bool answer = true;
        DialogSeam::setFontDialogResponder([&](const DialogSeam::FontDialogRequest& request, bool* accepted) {
            *accepted = answer;
            QFont chosen = request.initial;
            chosen.setPointSize(17);
            return chosen;
        });
        bool accepted = false;
        QCOMPARE(DialogSeam::getFont(&accepted, initial, nullptr, QString()).pointSize(), 17);
        QVERIFY(accepted);
        answer = false;
        // The responder still returns a font of 17 points, but with accepted at false the caller
        // must get its initial font back.
        QCOMPARE(DialogSeam::getFont(&accepted, initial, nullptr, QString()), initial);
        QVERIFY(!accepted);
    }

    // A dialog of our own is answered by the test, or runs for real without an answer.
    void ownDialogs()
    {
        QDialog dialog;
        auto edit = new QLineEdit(&dialog);
        DialogSeam::setDialogResponder([&](QDialog* shown) {
            // The responder works on the dialog as a user would, filling in the field before it
            // accepts.
            shown->findChild<QLineEdit*>()->setText(QStringLiteral("Projects"));
            return int(QDialog::Accepted);
        });
        QCOMPARE(DialogSeam::exec(&dialog), int(QDialog::Accepted));
        // The answer must reach the dialog's own result as well, for callers that read it after
        // exec() returns.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(edit->text(), QStringLiteral("Projects"));

        DialogSeam::setDialogResponder({});
        // Has to be set up before exec(), which blocks until the dialog is closed.
        onModal([](QWidget* shown) { static_cast<QDialog*>(shown)->reject(); });
        QCOMPARE(DialogSeam::exec(&dialog), int(QDialog::Rejected));
        QCOMPARE(DialogSeam::exec(nullptr), int(QDialog::Rejected));
    }

    // A message box shows its texts as written, whatever they hold (a server's reply, a subject,
    // a file name): no tag is read, no link made, no file they name is read. The box as it runs.
    void messageBoxShowsTextsAsWritten_data()
    {
        QTest::addColumn<QString>("words"); // %1: a local file
        QTest::newRow("image") << "<img src=\"%1\"> invalid login";
        QTest::newRow("style sheet") << "<style>@import url(%1);</style><p style=\"background: url(%1)\">x</p>";
        QTest::newRow("link") << "<a href=\"https://example.invalid/verify\">verify it here</a>";
        QTest::newRow("references") << "&lt;b&gt; &amp; &#65;";
    }
    void messageBoxShowsTextsAsWritten()
    {
        QFETCH(QString, words);
        WatchedLocalFile file;
        QVERIFY(file.isValid());
        // From here on the words hold the real path, so the comparison below expects that path to
        // be displayed too.
        words = file.naming(words);
        QString shown;
        onModal([&shown](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(box);
            // These are the object names QMessageBox gives its two text labels. The words are
            // passed as main and as informative text, so both labels are checked and the expected
            // string holds them twice, each followed by "|".
            for (const char* name : { "qt_msgbox_label", "qt_msgbox_informativelabel" }) {
                if (const auto* label = box->findChild<QLabel*>(QLatin1String(name))) {
                    // Reads the label's text in the label's own format: had the box taken the
                    // words as rich text, the tags would be missing here and the comparison would
                    // fail.
                    shown += ShownWords(label->text(), label->textFormat()).text() + QLatin1Char('|');
                }
            }
            box->reject();
        });
        DialogSeam::messageBox(nullptr, QMessageBox::Warning, QStringLiteral("Title"), words, words, QMessageBox::Ok,
            QMessageBox::NoButton);
        QCOMPARE(shown, words + QLatin1Char('|') + words + QLatin1Char('|'));
        QCOMPARE(file.opens(), 0);

        // What a test's responder is told.
        QList<DialogSeam::MessageBoxRequest> requests;
        DialogSeam::setMessageBoxResponder([&requests](const DialogSeam::MessageBoxRequest& request) {
            requests << request;
            return QMessageBox::Ok;
        });
        DialogSeam::messageBox(nullptr, QMessageBox::Warning, QStringLiteral("Title"), words, QMessageBox::Ok);
        DialogSeam::messageBoxWithDetails(
            nullptr, QMessageBox::Warning, QStringLiteral("Title"), words, words, words, QMessageBox::Ok);
        // Taken out before the checks below, as those return on failure and cleanup() does not
        // reset this responder, which holds a reference to the local list.
        DialogSeam::setMessageBoxResponder({});
        QCOMPARE(requests.size(), 2);
        for (const DialogSeam::MessageBoxRequest& request : qAsConst(requests)) {
            QCOMPARE(request.textFormat, Qt::PlainText);
        }
    }

    // The client's own markup is rich, the outside words in it escaped.
    void messageBoxOfOwnMarkup()
    {
        const QString outside = QStringLiteral("<img src=\"/dev/zero\">");
        QString shown;
        // Starts as neither of the two formats of interest, so a label that is not found fails the
        // check instead of passing unnoticed.
        Qt::TextFormat format = Qt::AutoText;
        QStringList resources;
        onModal([&](QWidget* dialog) {
            if (const auto* label = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                format = label->textFormat();
                const ShownWords words(label->text(), format);
                resources = words.resources();
                shown = words.text();
            }
            static_cast<QDialog*>(dialog)->reject();
        });
        // The RichText wrapper is what asks for markup; plain strings arrive as plain text, as the
        // test above shows. The bold tags are the caller's own and take effect, while the escaped
        // image tag comes out as words and names no resource to load.
        DialogSeam::messageBox(nullptr, QMessageBox::Question, QStringLiteral("Title"),
            DialogSeam::RichText(QStringLiteral("<b>Named</b> %1").arg(outside.toHtmlEscaped())), QMessageBox::Ok);
        QCOMPARE(format, Qt::RichText);
        QCOMPARE(shown, QStringLiteral("Named ") + outside);
        QVERIFY(resources.isEmpty());
    }

    // A tool tip of outside words shows them as written, its lines kept, and reads nothing.
    void toolTipText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("markup") << "<img src=\"/dev/zero\"> <a href=\"x\">y</a>"
                                << "<img src=\"/dev/zero\"> <a href=\"x\">y</a>";
        QTest::newRow("markup on a later line") << "first\n<img src=\"/dev/zero\">"
                                                << "first\n<img src=\"/dev/zero\">";
        // Escaped words that do not look like markup still show as written.
        QTest::newRow("references") << "a &amp; b &lt;"
                                    << "a &amp; b &lt;";
        QTest::newRow("plain words") << "Receiving mail failed: a & b"
                                     << "Receiving mail failed: a & b";
        QTest::newRow("no text") << ""
                                 << "";
    }
    void toolTipText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // QToolTip takes no text format and guesses from the string whether it is rich text, so
        // the string itself has to make sure that the words are shown as written.
        const QString tip = ToolTipText::fromPlainText(text);
        const ShownWords words = ShownWords::toolTip(tip);
        QCOMPARE(words.text(), shown);
        QVERIFY(words.resources().isEmpty());
    }

    // A tool tip shows outside words as the windows do: a control of direction left open in them
    // turns nothing round, and a megabyte of them is cut to a screen of lines with a mark.
    void toolTipOutsideWords_data() { addDirectionControlRows(); }
    void toolTipOutsideWords()
    {
        QFETCH(QChar, control);
        // With a right-to-left override left open, "fdp.exe" would be displayed as "exe.pdf" and
        // pass for a document. The end of the name must therefore still read in its written order.
        const QString tip = ToolTipText::fromPlainText(QStringLiteral("Invoice%1fdp.exe was refused").arg(control));
        const QString shown = ShownWords::toolTip(tip).text();
        QVERIFY2(readsInOrder(shown) && shown.endsWith(QLatin1String("fdp.exe was refused")), qPrintable(shown));
    }
    void toolTipLongText()
    {
        // The mark of the cut, U+2026, is part of the returned text, so the limit has to hold with
        // the mark included.
        const QString shown = ShownWords::toolTip(ToolTipText::fromPlainText(QString(1000 * 1000, QLatin1Char('x')))).text();
        QVERIFY2(shown.size() <= OutsideText::kMaxScreenLength, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.endsWith(QChar(0x2026)));
    }

    // The tool tip itself, on the screen, reads no file its text names.
    void toolTipReadsNothing()
    {
        WatchedLocalFile file;
        QVERIFY(file.isValid());
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QToolTip::showText(owner.mapToGlobal(QPoint(5, 5)),
            ToolTipText::fromPlainText(file.naming(QStringLiteral("<img src=\"%1\"> refused"))), &owner);
        QTRY_VERIFY(QToolTip::isVisible());
        // QToolTip::text() gives back the string as handed over, so the bracket must still be
        // escaped in it.
        QVERIFY(QToolTip::text().contains(QStringLiteral("&lt;img")));
        QToolTip::hideText();
        // Looked at after the tip has been on the screen, since a file named in rich text would be
        // opened during layout or painting.
        QCOMPARE(file.opens(), 0);
    }

    void tray()
    {
        // Set before the seam is built, so that the test takes the same path on machines with and
        // without a tray.
        TraySeam::setSystemTrayDisabled(true);
        TraySeam tray;
        QVERIFY(!tray.hasSystemTray());
        QMenu menu;
        menu.addAction(QStringLiteral("Quit"));
        tray.setIcon(QIcon(QStringLiteral(":/res/images/mainwindow.png")));
        tray.setToolTip(QStringLiteral("Brevant Mail Client"));
        tray.setContextMenu(&menu);
        tray.setVisible(true);
        tray.showMessage(QStringLiteral("New message"), QStringLiteral("From: a@b.example"));
        // Even without a tray the seam keeps what it was given and records its messages, which
        // lets the rest of the test read them back.
        QCOMPARE(tray.contextMenu(), &menu);
        QVERIFY(tray.isVisible());
        QCOMPARE(tray.toolTip(), QStringLiteral("Brevant Mail Client"));
        QCOMPARE(tray.notifications().size(), 1);
        QCOMPARE(tray.notifications().first().text, QStringLiteral("From: a@b.example"));
        // The call above names no duration, so this is the default, in milliseconds.
        QCOMPARE(tray.notifications().first().msecs, 10000);

        QList<QSystemTrayIcon::ActivationReason> activations;
        connect(&tray, &TraySeam::activated, this,
            [&](QSystemTrayIcon::ActivationReason reason) { activations.append(reason); });
        QSignalSpy clicked(&tray, &TraySeam::messageClicked);
        // These two calls stand in for the user's clicks on the icon and on the message; each must
        // emit its signal once.
        tray.activate(QSystemTrayIcon::DoubleClick);
        tray.clickMessage();
        QCOMPARE(activations, QList<QSystemTrayIcon::ActivationReason> { QSystemTrayIcon::DoubleClick });
        QCOMPARE(clicked.count(), 1);
    }

    void printDialog_data()
    {
        QTest::addColumn<int>("answer");
        // The answers are the values of QDialog::Accepted and QDialog::Rejected.
        QTest::newRow("accepted, printed to a file") << 1;
        QTest::newRow("cancelled") << 0;
    }

    // No printer on the machine: the dialog's answer decides, PDF output works.
    void printDialog()
    {
        QFETCH(int, answer);
        PrintSeam::setPrintersResponder([] { return false; });
        QVERIFY(!PrintSeam::hasPrinters());
        const QString path = QDir::tempPath() + QStringLiteral("/message.pdf");
        // Removes what an earlier row or run has left, so the file read below can only come from
        // this print.
        QFile::remove(path);
        // Directs the printer to a file before answering, as a user choosing PDF output would; no
        // real printer is needed then.
        PrintSeam::setPrintDialogResponder([&](QPrinter* printer) {
            PrintSeam::setPdfOutput(printer, path);
            return answer;
        });
        QPrinter printer(QPrinter::ScreenResolution);
        QCOMPARE(PrintSeam::execPrintDialog(&printer, nullptr), answer);
        // Without a printer object the result is 0, even in the row whose responder answers 1.
        QCOMPARE(PrintSeam::execPrintDialog(nullptr, nullptr), 0);
        if (answer == 1) {
            QTextDocument document;
            document.setHtml(QStringLiteral("<p>From: a@b.example</p><p>Hello</p>"));
            document.print(&printer);
            QFile pdf(path);
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            const QByteArray content = pdf.readAll();
            // The header shows that it is a PDF and the end marker that it was written to the end;
            // trimmed() drops a line break after the marker.
            QVERIFY(content.startsWith("%PDF-"));
            QVERIFY(content.trimmed().endsWith("%%EOF"));
        }
    }

    void windowShot()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Inbox"));
        auto layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("3 unread messages")));
        layout->addWidget(new QPushButton(QStringLiteral("Send")));
        auto hidden = new QLabel(QStringLiteral("hidden text"));
        layout->addWidget(hidden);
        // The label stays a child of the window and keeps its text, so a check that went through
        // the widgets without regard to visibility would wrongly find it.
        hidden->hide();
        QString problem;
        // The expected words may be part of a longer text: "3 unread" is found in "3 unread
        // messages".
        QVERIFY2(WindowShot::check(&window, { QStringLiteral("Inbox"), QStringLiteral("3 unread"), QStringLiteral("Send") },
                     QStringLiteral("shown"), &problem),
            qPrintable(problem));

        // A failed check names what is missing and keeps the picture.
        QVERIFY(!WindowShot::check(&window, { QStringLiteral("hidden text") }, QStringLiteral("failed"), &problem));
        QVERIFY(problem.contains(QStringLiteral("\"hidden text\" is not shown")));
        const QString picture = WindowShot::artefactDir() + QStringLiteral("/failed.png");
        // A picture that is missing or unreadable loads as a null image of size 0 by 0, so
        // comparing the sizes also proves that the file is there.
        QVERIFY(QImage(picture).size() == window.size());
        // This failure was intended, so its picture must not stay among the artefacts of real
        // ones.
        QFile::remove(picture);

        QWidget blank;
        blank.resize(50, 50);
        // An empty window must not count as content, or a window that paints nothing could pass.
        QVERIFY(!WindowShot::hasContent(WindowShot::render(&blank)));
    }
};

QTEST_MAIN(TestUiSeams)
#include "tst_uiseams.moc"
