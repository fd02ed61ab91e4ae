/*
 * Answers printer questions either from the system or from a responder function set beforehand.
 * The two responders are shared by the whole process, so one stays in force for every later call
 * until it is replaced by an empty function.
 */
#include "ui/common/printseam.h"

#include "share/tools/controls/windowplacement.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {
// Static inside the function, so it exists from the first call on, whatever the order in which
// other statics are set up.
PrintSeam::PrintersResponder& printersResponder()
{
    static PrintSeam::PrintersResponder responder;
    return responder;
}

PrintSeam::PrintDialogResponder& printDialogResponder()
{
    static PrintSeam::PrintDialogResponder responder;
    return responder;
}
} // namespace

bool PrintSeam::hasPrinters()
{
    if (printersResponder()) {
        return printersResponder()();
    }
    return !QPrinterInfo::availablePrinters().isEmpty();
}

int PrintSeam::execPrintDialog(QPrinter* printer, QWidget* parent)
{
    if (!printer) {
        return 0;
    }
    if (printDialogResponder()) {
        // The responder never gets a null printer, and any answer but 1 counts as a rejection: 2
        // gives 0.
        return printDialogResponder()(printer) == 1 ? 1 : 0;
    }
    QPrintDialog dialog(printer, WindowPlacement::owner(parent));
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

void PrintSeam::setPdfOutput(QPrinter* printer, const QString& path)
{
    if (printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
    }
}

void PrintSeam::setPrintersResponder(const PrintersResponder& responder)
{
    printersResponder() = responder;
}

void PrintSeam::setPrintDialogResponder(const PrintDialogResponder& responder)
{
    printDialogResponder() = responder;
}
