/*
 * Sends bug reports to a local fake HTTP server and checks both the multipart request that arrives
 * and what is left in the temp folder. A typical case sets the URL and the files to zip, calls
 * send(), and waits for finished, whose bool argument is true when the report failed. parts() and
 * unzip() then take the received body apart, so the archive is checked as the server got it. The
 * server and the log folder are new for each case, while the system temp folder is shared, so
 * cleanup() has to clear the archives there.
 */
#include "share/tools/report/sendreport.h"
#include "trywait.h"

#include "fakehttpserver.h"
#include "testpki.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "testfiles.h"

#include <quazip.h>
#include <quazipfile.h>

namespace {
// The parts of a multipart/form-data body by field name: (headers, body).
QMap<QString, QPair<QByteArray, QByteArray>> parts(const FakeHttpServer::Request& request)
{
    // The map sorts by field name, so the order in which the parts arrived is lost here and has to
    // be checked on the raw body.
    QMap<QString, QPair<QByteArray, QByteArray>> result;
    const QByteArray type = request.headers.value("content-type");
    // Takes everything after "boundary=", so that parameter has to come last in the header. With
    // boundary="abc" the quotes are cut off and the delimiter to look for becomes --abc.
    QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    boundary = "--" + (boundary.startsWith('"') ? boundary.mid(1, boundary.size() - 2) : boundary);
    int pos = request.body.indexOf(boundary);
    while (pos >= 0) {
        const int start = pos + boundary.size() + 2;
        // The line break before a delimiter belongs to the delimiter, not to the part. Searching
        // for both together keeps two extra bytes out of the part's body, which would otherwise
        // spoil exact comparisons and the archive.
        const int next = request.body.indexOf("\r\n" + boundary, start);
        // The closing delimiter has no other one after it, so this is the normal way out of the
        // loop.
        if (next < 0) {
            break;
        }
        const QByteArray part = request.body.mid(start, next - start);
        const int split = part.indexOf("\r\n\r\n");
        const QByteArray headers = part.left(split);
        // The 6 is the length of name=" with its quote. filename=" contains the same text, so the
        // field's own name has to come first in the headers for this to find the right one.
        const int nameAt = headers.indexOf("name=\"") + 6;
        const QString name = QString::fromUtf8(headers.mid(nameAt, headers.indexOf('"', nameAt) - nameAt));
        result.insert(name, qMakePair(headers, part.mid(split + 4)));
        // Steps over the line break so that pos stands on the dashes of the next delimiter, as it
        // did for the first.
        pos = next + 2;
    }
    return result;
}

// Reads every entry back; a failed CRC check shows up as an error.
QMap<QString, QByteArray> unzip(const QByteArray& archive, bool* ok)
{
    *ok = false;
    QMap<QString, QByteArray> entries;
    // Declared before the QuaZip object and so destroyed after it: the archive is closed by the
    // time its folder is deleted.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("check.zip"));
    if (!writeFile(path, archive)) {
        return entries;
    }
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip)) {
        // minizip refuses an archive that is only its end record: check that by hand.
        *ok = archive == QByteArray("PK\x05\x06") + QByteArray(18, '\0');
        // An archive without entries is 22 bytes long, the 4-byte signature and 18 zero bytes. It
        // gives an empty map with ok true, while an unreadable archive gives an empty map with ok
        // false.
        return entries;
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly)) {
            return entries;
        }
        entries.insert(file.getActualFileName(), file.readAll());
        file.close();
        // minizip compares the checksum when a fully read entry is closed, so the error has to be
        // asked for after close(), not right after readAll().
        if (file.getZipError() != 0) {
            return entries;
        }
    }
    *ok = zip.getZipError() == 0;
    return entries;
}

QStringList archivesInTemp()
{
    return QDir(QDir::tempPath()).entryList({ QStringLiteral("archive*.zip") }, QDir::Files);
}
} // namespace

class TestSendReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const TestPki::Identity identity = TestPki::makeCertificate(QStringLiteral("feedback"), {});
        m_identity = identity;
    }

    // Runs before each case. When a check in here fails, Qt Test skips the case itself.
    void init()
    {
        m_server = new FakeHttpServer(this);
        m_server->setTls(m_identity.certificate, m_identity.key);
        QVERIFY(m_server->start());
        m_logs.reset(new QTemporaryDir);
    }
    void cleanup()
    {
        delete m_server;
        // The cancel case leaves its archive behind on purpose. Since names are numbered by the
        // next free one, a leftover archive1.zip would make a later case upload archive2.zip and
        // fail its name check.
        for (const QString& name : archivesInTemp()) {
            QFile::remove(QDir(QDir::tempPath()).filePath(name));
        }
    }

    void uploadsExactFieldsAndArchive()
    {
        QVERIFY(writeFile(m_logs->filePath(QStringLiteral("b.log")), "second log\n"));
        QVERIFY(writeFile(m_logs->filePath(QStringLiteral("a.log")), "first log\n"));
        // Does not match the log pattern, so it must be missing from the archive's entries below.
        QVERIFY(writeFile(m_logs->filePath(QStringLiteral("notes.txt")), "not a log\n"));
        SendReport report;
        report.setReportUrl(m_server->baseUrl() + QStringLiteral("/collectFeedback"));
        report.zipFiles(m_logs->path(), QLatin1String(ZipFilesAttibutes::kLogFileExtension),
            QLatin1String(ZipFilesAttibutes::kZipFileLogEntry));
        report.setUserName(QStringLiteral("a@mail.example,b@mail.example"));
        report.setAppName(QStringLiteral("BrevantMailClient"));
        report.setOS(QStringLiteral("mac"));
        report.setAppVersion(QStringLiteral("2.5.0.68be907f"));
        // The spy is connected before send(), so that no signal can be missed however early it
        // comes.
        QSignalSpy finished(&report, &SendReport::finished);
        report.send(QStringLiteral("It crashed"));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), false);

        QCOMPARE(m_server->requests().size(), 1);
        const FakeHttpServer::Request& request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/collectFeedback"));
        QVERIFY(!request.headers.contains("authorization"));
        const auto fields = parts(request);
        // These keys are in alphabetical order because of the map. The order on the wire,
        // deviceInfo, garbageInfo, archive, is checked further down by positions in the body.
        QCOMPARE(fields.keys(),
            (QStringList { QStringLiteral("archive"), QStringLiteral("deviceInfo"), QStringLiteral("garbageInfo") }));
        // Four fields joined by semicolons: system, application, user, version. The comma between
        // the two addresses stays inside the user field.
        QCOMPARE(fields.value(QStringLiteral("deviceInfo")).second,
            QByteArray("mac;BrevantMailClient;a@mail.example,b@mail.example;2.5.0.68be907f"));
        QCOMPARE(fields.value(QStringLiteral("garbageInfo")).second, QByteArray("It crashed"));
        const QByteArray archiveHeaders = fields.value(QStringLiteral("archive")).first;
        QVERIFY2(archiveHeaders.contains("Content-Type: application/octet-stream"), archiveHeaders.constData());
        QVERIFY2(archiveHeaders.contains("filename=\"archive1.zip\""), archiveHeaders.constData());
        QVERIFY(request.body.indexOf("name=\"deviceInfo\"") < request.body.indexOf("name=\"garbageInfo\""));
        QVERIFY(request.body.indexOf("name=\"garbageInfo\"") < request.body.indexOf("name=\"archive\""));

        bool ok = false;
        const auto entries = unzip(fields.value(QStringLiteral("archive")).second, &ok);
        QVERIFY(ok);
        QCOMPARE(entries.keys(), (QStringList { QStringLiteral("logs/a.log"), QStringLiteral("logs/b.log") }));
        QCOMPARE(entries.value(QStringLiteral("logs/a.log")), QByteArray("first log\n"));
        // A successful report removes its archive from the temp folder.
        QVERIFY(archivesInTemp().isEmpty());
    }

    void emptyFolderStillUploads()
    {
        SendReport report;
        report.setReportUrl(m_server->baseUrl() + QStringLiteral("/collectFeedback"));
        report.zipFiles(m_logs->path(), QStringLiteral("*.log"), QStringLiteral("logs/"));
        QSignalSpy finished(&report, &SendReport::finished);
        report.send(QStringLiteral("empty"));
        QTRY_COMPARE(finished.count(), 1);
        bool ok = false;
        // Empty entries alone would also pass for a broken archive; only together with ok do they
        // show a valid archive without files.
        QVERIFY(unzip(parts(m_server->requests().first()).value(QStringLiteral("archive")).second, &ok).isEmpty());
        QVERIFY(ok);
    }

    void growingLogStillFinishes()
    {
        const QString path = m_logs->filePath(QStringLiteral("current.log"));
        QByteArray content;
        // Gives 28,890 bytes: 10 lines of 7 bytes, 90 of 8, 900 of 9 and 2000 of 10.
        for (int i = 0; i < 3000; ++i) {
            content += "line " + QByteArray::number(i) + "\n";
        }
        QVERIFY(writeFile(path, content));
        SendReport report;
        report.setReportUrl(m_server->baseUrl() + QStringLiteral("/collectFeedback"));
        report.zipFiles(m_logs->path(), QStringLiteral("*.log"), QStringLiteral("logs/"));
        // Runs while the first step's events are processed: the log grows mid-copy.
        QTimer::singleShot(0, this, [path] { QVERIFY(writeFile(path, "appended later\n", QIODevice::Append)); });
        QSignalSpy finished(&report, &SendReport::finished);
        report.send(QStringLiteral("growing"));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        bool ok = false;
        const auto entries = unzip(parts(m_server->requests().first()).value(QStringLiteral("archive")).second, &ok);
        QVERIFY(ok);
        // Compares with the text from before the append: the entry must hold all of it and none of
        // the 15 bytes added during the copy.
        QCOMPARE(entries.value(QStringLiteral("logs/current.log")), content);
    }

    void serverErrorEndsReport()
    {
        FakeHttpServer::Reply failure;
        failure.status = 500;
        m_server->setDefaultReply(failure);
        QVERIFY(writeFile(m_logs->filePath(QStringLiteral("a.log")), "x\n"));
        SendReport report;
        report.setReportUrl(m_server->baseUrl() + QStringLiteral("/collectFeedback"));
        report.zipFiles(m_logs->path(), QStringLiteral("*.log"), QStringLiteral("logs/"));
        QSignalSpy finished(&report, &SendReport::finished);
        report.send(QStringLiteral("first"));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(!report.errorString().isEmpty());
        // A failed upload has to clean up like a successful one: the archive is gone and the
        // sender is idle again.
        QVERIFY(archivesInTemp().isEmpty());
        QCOMPARE(report.state(), int(SendReport::ReportIdle));
    }

    void unreadableFileEndsReportAndFreesSender()
    {
        const QString path = m_logs->filePath(QStringLiteral("gone.log"));
        QVERIFY(writeFile(path, "x\n"));
        SendReport report;
        report.setReportUrl(m_server->baseUrl() + QStringLiteral("/collectFeedback"));
        report.zipFiles(m_logs->path(), QStringLiteral("*.log"), QStringLiteral("logs/"));
        // The file has to go after zipFiles() has listed it. Removed earlier, it would just not
        // match the pattern, and the report would succeed as it does for an empty folder.
        QFile::remove(path);
        QSignalSpy finished(&report, &SendReport::finished);
        report.send(QStringLiteral("broken"));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(m_server->requests().isEmpty());

        // Sent without another zipFiles() call. It succeeds only if the failed report did not
        // leave the missing file in the list.
        report.send(QStringLiteral("again"));
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.last().first().toBool(), false);
    }

    void refusesWhileRunningAndCancelKeepsArchive()
    {
        // A server that never answers holds the report in the uploading state for as long as the
        // checks need.
        m_server->setSilent(true);
        SendReport report;
        report.setReportUrl(m_server->baseUrl() + QStringLiteral("/collectFeedback"));
        QSignalSpy finished(&report, &SendReport::finished);
        QSignalSpy received(m_server, &FakeHttpServer::requestReceived);
        report.send(QStringLiteral("first"));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(report.state(), int(SendReport::ReportUploading));
        report.send(QStringLiteral("second"));
        QCOMPARE(report.state(), int(SendReport::ReportUploading));

        report.cancel();
        QCOMPARE(report.state(), int(SendReport::ReportIdle));
        // Gives a queued finished signal the chance to arrive, so the count of 0 means that
        // cancel() emits nothing.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        // Cancelling keeps the archive, unlike success or failure. That there is just one also
        // shows that the refused second send() made none.
        QCOMPARE(archivesInTemp(), QStringList { QStringLiteral("archive1.zip") });

        // The next report takes the next free name.
        m_server->setSilent(false);
        report.send(QStringLiteral("third"));
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(parts(m_server->requests().last())
                    .value(QStringLiteral("archive"))
                    .first.contains("filename=\"archive2.zip\""));
    }

private:
    TestPki::Identity m_identity;
    FakeHttpServer* m_server = nullptr;
    QScopedPointer<QTemporaryDir> m_logs;
};

QTEST_GUILESS_MAIN(TestSendReport)
#include "tst_sendreport.moc"
