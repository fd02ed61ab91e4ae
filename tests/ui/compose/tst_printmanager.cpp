/*
 * Prints stored messages through PrintManager into PDF files in a temporary folder, then reads
 * them back as text by page and as pictures made with pdftoppm. Responders stand in for the
 * printer list, the print dialog and the file dialog: they count or record each request, and the
 * file dialog answers with m_answer, so a test sets m_answer before it prints. initTestCase stores
 * three messages, whose ids m_ids keeps in printing order for the later tests. init puts back a
 * print dialog that accepts, because some tests install their own.
 */
#include "composefixture.h"
#include "fileopenwatch.h"
#include "pdftext.h"
#include "shownwords.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/printseam.h"
#include "ui/compose/printmanager.h"

#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// One page of a PDF file as a picture.
QImage pdfPageImage(const QString& path, int page, const QString& folder)
{
    // With -singlefile pdftoppm adds no page number, so each call overwrites the same page.png.
    // The QImage is loaded before the return, so a picture taken earlier is not changed by the
    // next call.
    const QString prefix = folder + QStringLiteral("/page");
    QProcess process;
    // The same number after -f and -l limits the run to one page. At 50 dots per inch an A4 page
    // is only about 413 by 585 pixels, which keeps the pixel loops short.
    process.start(QStringLiteral("pdftoppm"),
        { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"),
            QString::number(page), QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), path,
            prefix });
    // A program that does not start, runs over 30 seconds or reports an error gives a null image,
    // with width and height 0.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return QImage();
    }
    return QImage(prefix + QStringLiteral(".png"));
}

// Asks the test about each pixel through pixelColor, which gives the same colours whatever format
// the PNG was loaded in. A null image counts 0.
int countPixels(const QImage& image, const std::function<bool(QColor)>& test)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += test(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}
} // namespace

// Printing without any printer: the output is a PDF file, and several messages share it.
class TestPrintManager : public QObject
{
    Q_OBJECT

private:
    ComposeFixture m_fixture;
    QTemporaryDir m_dir;
    // Index 0 is the HTML message with the inline image, 1 the plain one with a Bcc, 2 the long
    // one with a Cc. The tests below use these positions.
    QList<int> m_ids;
    int m_dialogs = 0;
    QList<DialogSeam::FileDialogRequest> m_fileRequests;
    // Read by the file dialog's responder at the moment of the call. A null string stands for no
    // name given.
    QString m_answer;
    // Filled by the first data row that needs it and kept for the other rows, since QtTest runs
    // all rows on one object.
    QImage m_header; // the first page of a message without text

    QString pdfPath(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        // Stored files are encrypted: the inline image must be read through the stored-file device.
        QVERIFY(m_fixture.start("print password"));
        QVERIFY(m_dir.isValid());

        // The stored name serves both as the image's source in the HTML and as the attachment's
        // file, so the two must stay the same.
        const QString image = ComposeFixture::storeFile(pngBytes(Qt::red, 200));
        QVERIFY(!image.isEmpty());
        // A PNG file has the letters PNG in its first bytes. Finding none on disk shows the stored
        // copy is encrypted; without this check a printed picture would say nothing about
        // decryption.
        QVERIFY(!DbTest::fileBytes(getAttachmentAbsolutePath(image)).contains("PNG"));
        Email first = m_fixture.message(QStringLiteral("First subject"));
        first.setEmailHtml(QStringLiteral("<p>Picture below</p><img src=\"%1\">").arg(image));
        // The first message has both an HTML and a text part, so that the test can tell which of
        // them was printed.
        first.setEmailText(QStringLiteral("plain part not printed"));
        m_ids << ComposeFixture::add(first, { Address(0, QStringLiteral("ann@example.org"), QString(), Address::To) });
        QVERIFY(ComposeFixture::addAttachment(m_ids.last(), image, QStringLiteral("red.png"), Attachment::Inline));

        Email second = m_fixture.message(QStringLiteral("Second subject"));
        second.setEmailText(QStringLiteral("Plain body of the second"));
        m_ids << ComposeFixture::add(second,
            { Address(0, QStringLiteral("Ann <ann@example.org>"), QString(), Address::To),
                Address(0, QStringLiteral("secret@example.org"), QString(), Address::Bcc) });

        QStringList lines;
        for (int i = 0; i < 120; ++i) {
            lines << QStringLiteral("Line %1 of a long message").arg(i);
        }
        Email third = m_fixture.message(QStringLiteral("Third subject"));
        third.setEmailText(lines.join(QLatin1Char('\n')));
        m_ids << ComposeFixture::add(third, { Address(0, QStringLiteral("cc@example.org"), QString(), Address::Cc) });
        QVERIFY(!m_ids.contains(0));

        // A fixed answer makes the run the same on machines with and without a printer.
        PrintSeam::setPrintersResponder([] { return false; });
        DialogSeam::setFileDialogResponder([this](const DialogSeam::FileDialogRequest& request) {
            m_fileRequests << request;
            return m_answer;
        });
    }

    // Runs before each test and each data row, so the counts start at 0 every time. m_answer is
    // not reset here.
    void init()
    {
        m_dialogs = 0;
        m_fileRequests.clear();
        PrintSeam::setPrintDialogResponder([this](QPrinter*) {
            ++m_dialogs;
            // 1 is the value of QDialog::Accepted; a cancelled dialog gives 0.
            return 1;
        });
    }

    void cleanupTestCase()
    {
        // The responders capture this object, so they are removed before it goes away.
        PrintSeam::setPrintersResponder({});
        PrintSeam::setPrintDialogResponder({});
        DialogSeam::setFileDialogResponder({});
        m_fixture.stop();
    }

    // Three messages, one dialog, one file: each message starts a page, the long one
    // goes on to the next, and the inline image is printed from its encrypted file.
    void threeMessagesIntoOnePdf()
    {
        m_answer = pdfPath("three.pdf");
        PrintManager().printEmailsWithDialog(m_ids);
        QCOMPARE(m_dialogs, 1);
        QCOMPARE(m_fileRequests.size(), 1);
        QCOMPARE(m_fileRequests.first().caption, QStringLiteral("Save message"));
        QCOMPARE(m_fileRequests.first().directory, QStringLiteral("email"));
        QCOMPARE(m_fileRequests.first().filter, QStringLiteral("Portable Document Format (*.pdf)"));

        const QStringList pages = pdfPages(m_answer);
        // Two short messages take a page each and the long one at least two, hence 4. The exact
        // number depends on fonts and paper size, so only the minimum is checked, before any page
        // is taken by index.
        QVERIFY2(pages.size() >= 4, qPrintable(QString::number(pages.size())));
        QVERIFY(pages.at(0).contains(QLatin1String("First subject")));
        QVERIFY(pages.at(0).contains(QLatin1String("Picture below")));
        QVERIFY(!pages.at(0).contains(QLatin1String("plain part not printed")));
        QVERIFY(pages.at(1).contains(QLatin1String("Second subject")));
        QVERIFY(pages.at(1).contains(QLatin1String("Plain body of the second")));
        QVERIFY(pages.at(1).contains(QLatin1String("Bcc: secret@example.org")));
        // The second message has no Cc. The search is case-sensitive, so the "cc: " inside "Bcc: "
        // does not count as a match.
        QVERIFY(!pages.at(1).contains(QLatin1String("Cc: ")));
        QVERIFY(pages.at(2).contains(QLatin1String("Third subject")));
        QVERIFY(pages.at(2).contains(QLatin1String("Cc: cc@example.org")));
        QVERIFY(pages.last().contains(QLatin1String("Line 119 of a long message")));
        // The expected date comes from a new fixture message, so the fixture has to give all its
        // messages the same received date.
        for (const QString& line : { QStringLiteral("From: sender@example.org"), QStringLiteral("To: ann@example.org"),
                 QStringLiteral("Date: ")
                     + m_fixture.message(QString()).receivedDate().toLocalTime().toString(Qt::TextDate) }) {
            QVERIFY2(pages.at(0).contains(line), qPrintable(pages.at(0)));
        }

        const QImage first = pdfPageImage(m_answer, 1, m_dir.path());
        QVERIFY(!first.isNull());
        // The limits allow for shades at the picture's edges. 1000 pixels are a square of about 32
        // by 32, far more than stray coloured dots would give.
        const int red = countPixels(first, [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; });
        QVERIFY2(red > 1000, qPrintable(QString::number(red)));
        const QImage second = pdfPageImage(m_answer, 2, m_dir.path());
        QCOMPARE(countPixels(second, [](QColor c) { return c.red() > 200 && c.green() < 60; }), 0);
    }

    // A message naming local files in its style sheet, backgrounds and images prints
    // without any of them read (/dev/zero would never end).
    void printingReadsNoFile()
    {
        const QString canary = pdfPath("canary.png");
        QFile file(canary);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pngBytes(Qt::green, 20)) > 0);
        file.close();
        // The watch starts after the file was written and closed, so the test's own opening is not
        // counted.
        FileOpenWatch watch(canary);
        QVERIFY(watch.isValid());
        Email email = m_fixture.message(QStringLiteral("Hostile subject"));
        email.setEmailHtml(FileOpenWatch::htmlNaming(canary));
        const int id = ComposeFixture::add(email);
        m_answer = pdfPath("hostile.pdf");
        PrintManager().printEmailsWithDialog({ id });
        // The message's words must be on paper: 0 opens would prove nothing if the message had not
        // been printed at all.
        QVERIFY(pdfPages(m_answer).join(QString()).contains(QLatin1String("reader")));
        QCOMPARE(watch.opens(), 0);
    }

    // A control of direction left open in the subject or the sender's name turns nothing round
    // on paper: the printed lines read in the order written.
    void printedHeaderReadsInOrder_data() { addDirectionControlRows(); }
    void printedHeaderReadsInOrder()
    {
        QFETCH(QChar, control);
        // With a right-to-left override left in force, the words after it would be drawn
        // backwards: "fdp.exe attached" would read "dehcatta exe.pdf", and a program would look
        // like a PDF file.
        Email email = m_fixture.message(QStringLiteral("Invoice %1fdp.exe attached").arg(control));
        email.setFromAddress(QStringLiteral("Ann %1Lee <ann@example.org>").arg(control));
        const int id = ComposeFixture::add(email);
        m_answer = pdfPath("controls.pdf");
        PrintManager().printEmailsWithDialog({ id });
        const QString page = pdfPages(m_answer).value(0);
        QVERIFY2(page.contains(QLatin1String("fdp.exe attached")) && page.contains(QLatin1String("Lee <ann@example.org>")),
            qPrintable(page));
    }

    // A message draws nothing over its printed header, whatever its style does to the page, its
    // first paragraph or its first table: the header's part of the first page is the same as the
    // header printed alone.
    void messageDrawsNothingOverTheHeader_data()
    {
        QTest::addColumn<QString>("html");
        const QString forged = QStringLiteral("I agree to pay 5,000 EUR. -- signed");
        QTest::newRow("plain") << "<p>Price: 100 EUR per licence.</p>";
        QTest::newRow("table pulled up") << QStringLiteral(
            "<table bgcolor=\"black\" style=\"margin-top:-150px\"><tr><td><font color=\"white\">%1</font></td></tr>"
            "</table>").arg(forged);
        QTest::newRow("negative cell spacing") << QStringLiteral(
            "<table bgcolor=\"black\" cellspacing=\"-100\" cellpadding=\"-100\"><tr><td>%1</td></tr></table>").arg(forged);
        QTest::newRow("first cell") << QStringLiteral(
            "<table><tr><td style=\"background-color:black;color:black;font-size:1px\">%1</td></tr></table>").arg(forged);
        QTest::newRow("first paragraph") << QStringLiteral(
            "<p style=\"background-color:black;text-indent:-300px;margin-left:-300px;line-height:1%;"
            "page-break-after:always\">%1</p>").arg(forged);
        QTest::newRow("page") << QStringLiteral(
            "<body style=\"background-color:black;color:black\"><style>*{font-size:1px}</style><p>%1</p></body>").arg(forged);
    }

    void messageDrawsNothingOverTheHeader()
    {
        QFETCH(QString, html);
        // Stores a message with the given body, prints it and returns its first page. Subject and
        // sender are the same on each call, so two headers can differ only through the body.
        // m_answer is left naming the file printed last, which the text check at the end reads.
        const auto printed = [this](const QString& body, const char* name) {
            Email email = m_fixture.message(QStringLiteral("Terms"));
            email.setEmailHtml(body);
            m_answer = pdfPath(name);
            PrintManager().printEmailsWithDialog({ ComposeFixture::add(email) });
            return pdfPageImage(m_answer, 1, m_dir.path());
        };
        // The header alone, once: its last line drawn is the rule under it.
        if (m_header.isNull()) {
            m_header = printed(QString(), "header.pdf");
        }
        const QImage& header = m_header;
        // Goes up from the bottom row, one strip a pixel high at a time, to the last row that is
        // not all white. A null image starts at -1, skips the loop and fails the check below.
        int end = header.height() - 1;
        while (end > 0 && countPixels(header.copy(0, end, header.width(), 1), [](QColor c) { return c != Qt::white; }) == 0) {
            --end;
        }
        QVERIFY(end > 0);
        const QImage message = printed(html, "message.pdf");
        QVERIFY(!header.isNull() && header.size() == message.size());
        // Rows 0 to end are compared, so the height is end + 1: with the rule at row 80, the top
        // 81 rows must be equal.
        QCOMPARE(message.copy(0, 0, message.width(), end + 1), header.copy(0, 0, header.width(), end + 1));
        // Two pages that both lack the header would also be equal, so the header's words are
        // looked for as well.
        const QString page = pdfPages(m_answer).value(0);
        QVERIFY2(page.contains(QLatin1String("From: sender@example.org")) && page.contains(QLatin1String("Subject: Terms")),
            qPrintable(page));
    }

    // Nothing is written when the dialog is cancelled, no file name is given or the id is not
    // a message's.
    void nothingPrinted_data()
    {
        QTest::addColumn<int>("dialogResult");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("fileDialogs");
        // The last column tells how far printing gets. A cancelled dialog ends it before a name is
        // asked for, hence 0; with a bad id the name is still asked for, hence 1, but no file
        // appears.
        QTest::newRow("dialog cancelled") << 0 << "cancelled.pdf" << 1 << 0;
        QTest::newRow("no file name") << 1 << "" << 1 << 1;
        QTest::newRow("id below 1") << 1 << "zero.pdf" << 0 << 1;
        QTest::newRow("unknown id") << 1 << "unknown.pdf" << 999999 << 1;
    }

    void nothingPrinted()
    {
        QFETCH(int, dialogResult);
        QFETCH(QString, fileName);
        QFETCH(int, id);
        QFETCH(int, fileDialogs);
        // Takes the place of the responder set by init, which puts its own back before the next
        // row.
        PrintSeam::setPrintDialogResponder([this, dialogResult](QPrinter*) {
            ++m_dialogs;
            return dialogResult;
        });
        // An empty name joined to the folder would give the folder itself, which exists, so a null
        // string is used instead.
        m_answer = fileName.isEmpty() ? QString() : m_dir.filePath(fileName);
        PrintManager().printEmailWithDialog(id);
        QCOMPARE(m_dialogs, 1);
        QCOMPARE(m_fileRequests.size(), fileDialogs);
        if (!m_answer.isEmpty()) {
            QVERIFY(!QFileInfo::exists(m_answer));
        }
    }

    // A dialog that chose its own PDF file asks for no other name.
    void dialogChoosesTheFile()
    {
        const QString path = pdfPath("chosen.pdf");
        // Sets the output on the printer it is handed, as a real dialog does when the user picks a
        // PDF file there.
        PrintSeam::setPrintDialogResponder([path](QPrinter* printer) {
            PrintSeam::setPdfOutput(printer, path);
            return 1;
        });
        PrintManager().printEmailWithDialog(m_ids.at(1));
        QVERIFY(m_fileRequests.isEmpty());
        const QStringList pages = pdfPages(path);
        // The short message fits on one page, so a blank page before or after it would fail here.
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages.first().contains(QLatin1String("Second subject")));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for the
// signals and slots to link.
QTEST_MAIN(TestPrintManager)
#include "tst_printmanager.moc"
