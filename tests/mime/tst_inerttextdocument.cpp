#include "mime/inerttextdocument.h"
#include "fileopenwatch.h"
#include "mime/mimeparser.h"
#include "receivedmessages.h"
#include "utils.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

// Message HTML meets Qt's rich-text engine as text of a received message, in printing and
// in headers: nothing it names may be read from the disk (/dev/zero would never end).
using namespace ReceivedMessages;

class TestInertTextDocument : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_canary;

    void paint(QTextDocument* document)
    {
        document->setTextWidth(300);
        QImage image(300, int(document->size().height()) + 1, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        document->drawContents(&painter);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_canary = m_dir.filePath(QStringLiteral("canary.png"));
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(m_canary));
    }

    // Laying out and painting an image asks Qt's image handler, which reads the named file
    // itself when the document has no such resource.
    void layoutAndPaintReadNoFile()
    {
        FileOpenWatch watch(m_canary);
        InertTextDocument document;
        document.setHtml(FileOpenWatch::htmlNaming(m_canary));
        paint(&document);
        QCOMPARE(watch.opens(), 0);
    }

    // Images handed to the document and the application's compiled-in pictures still show.
    void heldImagesShow()
    {
        InertTextDocument document;
        QImage blue(40, 30, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("3/f/stored")), blue);
        document.setHtml(QStringLiteral("<img src=\"3/f/stored\"><img src=\"%1\">").arg(m_canary));
        document.setTextWidth(300);
        QImage image(300, 60, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            document.drawContents(&painter);
        }
        QCOMPARE(image.pixelColor(20, 15), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(50, 15), QColor(Qt::white));
    }

    // The parser's text of an HTML-only message.
    void receivedHtmlOnlyMessageReadsNoFile()
    {
        FileOpenWatch watch(m_canary);
        QVERIFY(watch.isValid());
        createProfileDirPath(1);
        const QString path = getProfileDataDirPath(1) + QStringLiteral("message.mime_dec");
        QVERIFY(writeStored(path, crlf("From: a@x.org\nSubject: s\nContent-Type: text/html\n\n")
                              + FileOpenWatch::htmlNaming(m_canary).toUtf8()));
        MimeParser parser;
        parser.setDecryptedMimeFilePath(path);
        parser.setOriginalMimeFilePath(getProfileDataDirPath(1) + QStringLiteral("message.mime"));
        parser.setProfileId(1);
        parser.setUuid(QStringLiteral("uid-1"));
        parser.parseMime();
        const QString text = parser.mimeMessage().emailText();
        QVERIFY2(text.contains(QLatin1String("Hello")) && text.contains(QLatin1String("cell")), qPrintable(text));
        QCOMPARE(watch.opens(), 0);
    }
};

QTEST_MAIN(TestInertTextDocument)
#include "tst_inerttextdocument.moc"
