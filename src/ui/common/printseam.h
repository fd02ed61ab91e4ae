#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// The printers and the print dialog, so that windows print on machines
// without a printer and tests answer the dialog. Output to a PDF file needs
// no printer at all.
class PrintSeam
{
public:
    // Whether the system has any printer.
    static bool hasPrinters();
    // Runs the print dialog on the printer; 1 when accepted, 0 otherwise.
    static int execPrintDialog(QPrinter* printer, QWidget* parent);
    // Makes the printer write a PDF file instead of printing.
    static void setPdfOutput(QPrinter* printer, const QString& path);

    // Tests only: answer instead of asking the system; an empty function restores it.
    using PrintersResponder = std::function<bool()>;
    // Reads or sets up the printer (for example PDF output) and returns 1 or 0.
    using PrintDialogResponder = std::function<int(QPrinter* printer)>;
    static void setPrintersResponder(const PrintersResponder& responder);
    static void setPrintDialogResponder(const PrintDialogResponder& responder);
};
