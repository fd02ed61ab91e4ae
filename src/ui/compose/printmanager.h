#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QPainter;
class QPrinter;
class QTextDocument;

// Prints stored messages by id: one print dialog, then each message as a small
// header (From, Date, Subject, To, Cc, Bcc) above its body, which draws nothing
// over the header. Several messages make one document, each starting on a new
// page. When the system has no printer, or the dialog prints to a file, the
// output is a PDF file.
class PrintManager : public QObject
{
    Q_OBJECT

public:
    explicit PrintManager(QObject* parent = nullptr);
    ~PrintManager() override;

    void printEmailWithDialog(int emailId);
    void printEmailsWithDialog(const QList<int>& emailIds);
    // Prints one message on a printer the caller has set up, without a dialog; false when
    // the message could not be read or the printer not started.
    bool printEmail(int emailId, QPrinter* printer);

private:
    void initPrinter();
    bool isPrinterValid() const;
    void setPrinter(QPrinter* printer);
    int showPrintDialog(QPrinter* printer);
    bool showDialogs();
    void printMessages(const QList<int>& emailIds);
    bool printMessage(int emailId, QPainter* painter, bool newPage);
    bool insertMessageHeader(int emailId, QTextDocument* document);

    QPrinter* m_printer = nullptr;
    QString m_outFilePrefix;
};
