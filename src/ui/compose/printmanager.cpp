/*
 * Prints stored messages through one QPrinter and one QPainter per job. The dialog entry points
 * run showDialogs(), which readies m_printer, and then printMessages(); printEmail() skips the
 * dialogs and lends the caller's printer to m_printer for the length of the call. Both ways end in
 * printMessage(), which reads a message, lays out header and body as two documents and paints them
 * page by page. The painter is started by the first message that gets as far as painting and is
 * ended by the method that created it, so the messages of one job share a document.
 */
#include "ui/compose/printmanager.h"

#include "database/address.h"
#include "database/attachment.h"
#include "database/email.h"
#include "engine/manager.h"
#include "mime/inerttextdocument.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "share/tools/outsidetext.h"
#include "ui/common/common.h"
#include "ui/common/printseam.h"
#include "ui/compose/storedimage.h"
#include "utils.h"

#include <QAbstractTextDocumentLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

static Log::Logger l("PrintManager");

namespace {
const char kOutFilePrefix[] = "email";
// An output name that starts like this tells showPrintDialog() that the user chose printing to a
// file without naming one yet.
const char kFileOutputPrefix[] = "FILE:";
const qreal kPageMarginMm = 15;
// Weights on the 0 to 99 scale of Qt 5, where 75 is bold and 50 is normal.
const int kLabelWeight = 75;
const int kValueWeight = 50;

// Inline images are stored encrypted: the document gets them decoded, under the
// relative path the HTML refers to them by (and the absolute one, for older HTML).
void addInlineImages(QTextDocument* document, const QList<Attachment>& images)
{
    // An image that has no path or cannot be decoded is passed over, so the message still prints
    // without it.
    for (const Attachment& attachment : images) {
        const QString path = getAttachmentAbsolutePath(attachment.relativeFilePath());
        if (path.isEmpty()) {
            continue;
        }
        const QImage image = StoredImage::read(path);
        if (image.isNull()) {
            continue;
        }
        document->addResource(QTextDocument::ImageResource, QUrl(attachment.relativeFilePath()), image);
        document->addResource(QTextDocument::ImageResource, QUrl::fromLocalFile(path), image);
        document->addResource(QTextDocument::ImageResource, QUrl(path), image);
    }
}
} // namespace

PrintManager::PrintManager(QObject* parent)
    : QObject(parent)
    , m_outFilePrefix(QLatin1String(kOutFilePrefix))
{ }

PrintManager::~PrintManager()
{
    // The printer held here belongs to this object, whether made by initPrinter() or handed to
    // setPrinter().
    delete m_printer;
}

void PrintManager::printEmailWithDialog(int emailId)
{
    if (!showDialogs() || emailId < 1) {
        return;
    }
    printMessages({ emailId });
}

void PrintManager::printEmailsWithDialog(const QList<int>& emailIds)
{
    if (!showDialogs()) {
        return;
    }
    printMessages(emailIds);
}

bool PrintManager::printEmail(int emailId, QPrinter* printer)
{
    if (!printer) {
        return false;
    }
    // The caller keeps its printer; ours comes back afterwards.
    QPrinter* own = m_printer;
    m_printer = printer;
    QPainter painter;
    // No new page is asked for, because starting the painter already opens the first one.
    bool printed = printMessage(emailId, &painter, false);
    if (painter.isActive()) {
        // end() stands before && so that it runs even after a failed message, and a failure while
        // finishing the output turns the result to false. It also has to run while the printer is
        // still in use here.
        printed = painter.end() && printed;
    }
    m_printer = own;
    return printed;
}

bool PrintManager::showDialogs()
{
    // A valid printer is kept from one job to the next, and with it the settings chosen in the
    // last dialog.
    if (!isPrinterValid()) {
        initPrinter();
    }
    if (showPrintDialog(m_printer) == 0) {
        return false;
    }
    l.trace(this) << "Print dialog accepted";
    return true;
}

void PrintManager::initPrinter()
{
    l.trace(this) << "Creating new printer object";
    delete m_printer;
    m_printer = new QPrinter(QPrinter::ScreenResolution);
    // A4 in millimetres, as the starting size.
    m_printer->setPageSize(QPageSize(QSizeF(210, 297), QPageSize::Millimeter));
    // Without any printer a PDF file is the one output there is.
    if (!PrintSeam::hasPrinters()) {
        m_printer->setOutputFormat(QPrinter::PdfFormat);
    }
}

bool PrintManager::isPrinterValid() const
{
    return m_printer && m_printer->isValid();
}

// Takes ownership of the printer and deletes the one held before. An invalid printer is refused
// and the present one stays.
void PrintManager::setPrinter(QPrinter* printer)
{
    l.trace(this) << "Set new printer";
    if (!printer || !printer->isValid()) {
        l.error(this) << "Invalid printer";
        return;
    }
    // Passing the printer already held must change nothing; without this test it would be deleted
    // and then kept as a dangling pointer.
    if (printer != m_printer) {
        delete m_printer;
        m_printer = printer;
    }
}

// Returns the dialog's result, or 0 when nothing is to be printed: an invalid printer, or a file
// output for which the user gave no name.
int PrintManager::showPrintDialog(QPrinter* printer)
{
    if (!printer || !printer->isValid()) {
        l.error(this) << "Invalid printer";
        return 0;
    }
    setPrinter(printer);
    const int result = PrintSeam::execPrintDialog(printer, nullptr);
    const QString outputName = printer->outputFileName();
    // Two cases need a file name: print to file was chosen, or the format is PDF and no name is
    // set. A PDF printer that already has a name, say "out.pdf", is used without asking.
    const bool askForFile = outputName.startsWith(QLatin1String(kFileOutputPrefix))
        || (printer->outputFormat() == QPrinter::PdfFormat && outputName.isEmpty());
    if (result == 1 && askForFile) {
        const QString fileName = DialogSeam::getSaveFileName(
            nullptr, tr("Save message"), m_outFilePrefix, tr("Portable Document Format (*.pdf)"));
        if (fileName.isEmpty()) {
            l.error(this) << "Output file name is not specified. nothing will not be printed";
            return 0;
        }
        PrintSeam::setPdfOutput(printer, fileName);
        l.trace(this) << "m_outFileName:" << fileName;
    }
    return result;
}

// A message that fails is skipped and the rest are still printed. `printed` turns true only after
// a success, so with ids 7, 8 and 9 where 7 cannot be read, 8 begins on the first page without a
// page break and 9 gets one.
void PrintManager::printMessages(const QList<int>& emailIds)
{
    QPainter painter;
    bool printed = false;
    for (int id : emailIds) {
        if (printMessage(id, &painter, printed)) {
            printed = true;
        }
    }
    if (painter.isActive()) {
        painter.end();
    }
}

// Everything that can fail on reading comes before the painter is started, so an unreadable
// message neither starts a job nor leaves a blank page in a running one.
bool PrintManager::printMessage(int emailId, QPainter* painter, bool newPage)
{
    if (!isPrinterValid()) {
        l.error(this) << "Set valid printer before printing";
        return false;
    }
    bool ok = false;
    const Email email = Manager::instance()->email(emailId, &ok);
    if (!ok || email.id() <= 0) {
        l.error(this) << "Can't read email with id:" << emailId;
        return false;
    }
    const QList<Attachment> images = Manager::instance()->attachmentsList(emailId, Attachment::Inline, &ok);
    if (!ok) {
        l.error(this) << "Can't retrieve inline attachments for email with id =" << emailId;
        return false;
    }
    // The margins are set before the page rectangle is read, since that rectangle is the area left
    // inside them and both documents are laid out to its size.
    m_printer->setPageMargins(
        QMarginsF(kPageMarginMm, kPageMarginMm, kPageMarginMm, kPageMarginMm), QPageLayout::Millimeter);
    const QRectF pageRect = m_printer->pageRect(QPrinter::DevicePixel);
    // The header is a document of its own, drawn above the message's: nothing of the message
    // (its style sheet, the format of its first paragraph or table, a negative margin) reaches
    // it, and the message is drawn below it only.
    QTextDocument header;
    header.setPageSize(pageRect.size());
    insertMessageHeader(emailId, &header);
    // The lower edge of the header's last block, in device pixels; the message begins at this
    // height.
    const qreal headerEnd = header.documentLayout()->blockBoundingRect(header.lastBlock()).bottom();

    InertTextDocument document;
    // The images go in before the HTML, so they are there when the text that names them is laid
    // out.
    addInlineImages(&document, images);
    if (email.emailHtml().isEmpty()) {
        document.setPlainText(email.emailText());
    } else {
        document.setHtml(email.emailHtml());
    }
    document.setPageSize(pageRect.size());
    // The header's height becomes the top margin of the body, which puts both documents in one
    // coordinate system: with a header 120 high the body's first line starts at 120 or below, and
    // the page loop can use the same offsets for both.
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setTopMargin(headerEnd);
    document.rootFrame()->setFrameFormat(frame);

    // Only the first message of a job starts the painter; later ones find it active and go on in
    // the same output.
    if (!painter->isActive() && !painter->begin(m_printer)) {
        l.error(this) << "Cannot start printing";
        return false;
    }
    // Each message after the first starts on a page of its own.
    if (newPage) {
        m_printer->newPage();
    }
    // A message can lay itself out to a negative height (negative cell spacing): the header is
    // printed all the same.
    const QRectF content(0, 0, pageRect.width(), qMax(headerEnd, document.size().height()));
    const QRectF headerArea(0, 0, pageRect.width(), headerEnd);
    const QRectF messageArea(0, headerEnd, pageRect.width(), content.height() - headerEnd);
    // `current` is a window one page high that slides down the content. With pages of 1000 and
    // content of 2500 it stands at 0, 1000 and 2000, and at 3000 the loop ends. Rectangles that
    // merely touch do not intersect, so content of exactly 2000 takes two pages with no blank
    // third.
    QRectF current(QPointF(0, 0), pageRect.size());
    while (current.intersects(content)) {
        painter->save();
        // Moves the part of the content under the window to the top of the paper. Saving and
        // restoring the painter keeps the shifts of successive pages from adding up.
        painter->translate(0, -current.top());
        if (current.intersects(messageArea)) {
            document.drawContents(painter, current & messageArea);
        }
        if (current.intersects(headerArea)) {
            header.drawContents(painter, current & headerArea);
        }
        painter->restore();
        current.translate(0, current.height());
        // A page is opened only if something is left for it, so the output does not end on an
        // empty one.
        if (current.intersects(content)) {
            m_printer->newPage();
        }
    }
    return true;
}

// Writes the header lines into an empty document whose page size is already set, since
// printMessage() measures the result right afterwards.
bool PrintManager::insertMessageHeader(int emailId, QTextDocument* document)
{
    bool ok = false;
    const Email email = Manager::instance()->email(emailId, &ok);
    if (!ok || email.id() <= 0) {
        l.error(this) << "Can't read email with id:" << emailId;
        return false;
    }
    const QList<Address> addresses = Manager::instance()->addressesList(emailId, &ok);
    if (!ok) {
        l.error(this) << "Can't read addresses list for email with id:" << emailId;
        return false;
    }
    QString to;
    QString cc;
    QString bcc;
    convertAddressesListToStrings(addresses, &to, &cc, &bcc, QString());

    QTextCharFormat label;
    label.setFontWeight(kLabelWeight);
    QTextCharFormat value;
    value.setFontWeight(kValueWeight);
    QTextCursor cursor(document);
    cursor.setPosition(0);
    // The values as outside words are shown: a name or subject a line of them, recipients a page.
    auto line = [&](const QString& name, const QString& text, int maxLength = OutsideText::kMaxLineLength) {
        // Each line opens its own block first, so the document's original first block stays empty
        // above "From:".
        cursor.insertBlock();
        cursor.insertText(name, label);
        // Inserted as plain text, not HTML, so markup in a subject or name prints as the
        // characters it consists of.
        cursor.insertText(OutsideText::shown(text, maxLength), value);
    };
    line(QStringLiteral("From: "), email.fromAddress());
    line(QStringLiteral("Date: "), email.receivedDate().toLocalTime().toString(Qt::TextDate));
    line(QStringLiteral("Subject: "), email.subject());
    line(QStringLiteral("To: "), to, OutsideText::kMaxScreenLength);
    // Cc and Bcc lines appear only when they have recipients, while the To line is printed even
    // when empty.
    if (!cc.isEmpty()) {
        line(QStringLiteral("Cc: "), cc, OutsideText::kMaxScreenLength);
    }
    if (!bcc.isEmpty()) {
        line(QStringLiteral("Bcc: "), bcc, OutsideText::kMaxScreenLength);
    }
    // The rule closes the header and counts towards the height at which the message starts.
    cursor.insertHtml(QStringLiteral("<br><br><hr width=\"100%\" size=\"1\" /><br>"));
    return true;
}
