#pragma once

#include "fileopenwatch.h"
#include "share/tools/controls/dialogseam.h"
#include "testfiles.h"

#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextLayout>
#include <QVariant>
#include <QtTest>

#include <memory>

// How a Qt widget shows a text it is given in a format: a message box, a label and a tool tip
// read Qt::AutoText as rich text when Qt::mightBeRichText() finds something like a tag in it, and
// rich text loads every image and style sheet it names while it is read (a local file, /dev/zero).
// Here nothing is loaded: the document notes what it was asked for.
class ShownWords
{
public:
    ShownWords(const QString& text, Qt::TextFormat format)
    {
        const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
        if (!rich) {
            m_text = text;
            return;
        }
        NotingDocument document;
        document.setHtml(text);
        m_text = document.toPlainText();
        m_resources = document.asked;
    }

    // A tool tip: Qt::AutoText.
    static ShownWords toolTip(const QString& text) { return ShownWords(text, Qt::AutoText); }

    // The characters a reader sees (rich text's line ends as '\n').
    QString text() const { return m_text; }
    // What the widget would read to show it.
    QStringList resources() const { return m_resources; }
    // `words` are seen as written, and nothing is read to show them.
    bool showsAsWritten(const QString& words) const { return m_resources.isEmpty() && m_text.contains(words); }

private:
    class NotingDocument : public QTextDocument
    {
    public:
        QStringList asked;

    protected:
        QVariant loadResource(int, const QUrl& name) override
        {
            asked << name.toString();
            return QVariant();
        }
    };

    QString m_text;
    QStringList m_resources;
};

// The box a message box request makes, as DialogSeam fills it, on the screen: what its main and
// informative labels show, joined by '|'; empty when it did not come up.
inline QString shownOnScreen(const DialogSeam::MessageBoxRequest& request)
{
    QMessageBox box;
    DialogSeam::fillMessageBox(&box, request);
    box.show();
    if (!QTest::qWaitForWindowExposed(&box)) {
        return QString();
    }
    QStringList texts;
    for (const char* name : { "qt_msgbox_label", "qt_msgbox_informativelabel" }) {
        if (const auto* label = box.findChild<QLabel*>(QLatin1String(name))) {
            texts << ShownWords(label->text(), label->textFormat()).text();
        }
    }
    return texts.join(QLatin1Char('|'));
}

// The format DialogSeam gives a request's informative label. The box is filled with the request's
// shape but none of its words: a label reads markup, loading what it names, as it gets its text.
inline Qt::TextFormat informativeFormat(DialogSeam::MessageBoxRequest request)
{
    request.text = request.informativeText = QStringLiteral("-");
    request.detailedText.clear();
    QMessageBox box;
    DialogSeam::fillMessageBox(&box, request);
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    return label ? label->textFormat() : Qt::AutoText;
}

// A local file of the test's, watched for opens (by this process or any other), that outside
// words name in the place of "%1".
class WatchedLocalFile
{
public:
    WatchedLocalFile()
        : m_path(m_folder.filePath(QStringLiteral("local")))
        , m_written(writeFile(m_path, "<p>a local file</p>"))
        , m_watch(m_path)
    { }

    bool isValid() const { return m_written && m_watch.isValid(); }
    QString naming(QString words) const { return words.replace(QLatin1String("%1"), m_path); }
    int opens() { return m_watch.opens(); }

private:
    QTemporaryDir m_folder;
    QString m_path;
    bool m_written;
    FileOpenWatch m_watch;
};

// Rows of a server's refusal that holds markup (a wrong password is enough to be sent one, and
// anyone who can write into a connection without TLS can write it): a link, a local file ("%1"
// stands for a file the test watches) and /dev/zero, which a reader never reaches the end of.
inline void addMarkupReplyRows()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("link") << "-ERR [AUTH] <a href=\"https://example.invalid/verify\">Your mailbox is locked: verify "
                             "it here</a>";
    QTest::newRow("local file") << "-ERR [AUTH] <img src=\"%1\">";
    QTest::newRow("endless file") << "-ERR [AUTH] <img src=\"/dev/zero\"> invalid login";
}

// Rows of a direction control a sender leaves open in a subject, a name or a file name, so that
// it would act on what follows it: the client's own words and the real extension of a file.
inline void addDirectionControlRows()
{
    QTest::addColumn<QChar>("control");
    QTest::newRow("U+202E right-to-left override") << QChar(0x202e);
    QTest::newRow("U+202D left-to-right override") << QChar(0x202d);
    QTest::newRow("U+2066 left-to-right isolate") << QChar(0x2066);
    QTest::newRow("U+2067 right-to-left isolate") << QChar(0x2067);
    QTest::newRow("U+2068 first strong isolate") << QChar(0x2068);
    QTest::newRow("U+2069 pop directional isolate") << QChar(0x2069);
}

// Where a shown text holds half of a pair of UTF-16 units (a cut through a character), -1 when
// it holds none.
inline int halfPairAt(const QString& shown)
{
    for (int i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        if (c.isHighSurrogate() && !(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate())) {
            return i;
        }
        if (c.isLowSurrogate() && !(i > 0 && shown.at(i - 1).isHighSurrogate())) {
            return i;
        }
    }
    return -1;
}

// Whether a shown text of left-to-right words (each line laid out as Qt draws it) reads in the
// order written, and holds nothing that would turn words around it: no control of direction.
inline bool readsInOrder(const QString& shown)
{
    for (const QChar c : shown) {
        const ushort u = c.unicode();
        if (u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069)) {
            return false;
        }
    }
    for (const QString& line : shown.split(QLatin1Char('\n'))) {
        QTextLayout layout(line, QFont());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine laid = layout.createLine();
        layout.endLayout();
        qreal x = laid.isValid() ? laid.cursorToX(0) : 0;
        for (int i = 1; laid.isValid() && i <= line.size(); ++i) {
            const qreal next = laid.cursorToX(i);
            if (next < x) {
                return false;
            }
            x = next;
        }
    }
    return true;
}
