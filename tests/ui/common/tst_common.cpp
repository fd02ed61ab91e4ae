/*
 * Checks shared helpers for a mail interface: text built from sizes, paths and addresses, styling
 * and key handling on a line edit, image copies, and the message shown after a failed store
 * change. Qt Test runs the private slots in turn; a slot ending in _data fills a table, and the
 * slot of the same name then runs once per row, fetching the columns by name. Image copies go
 * through real files, while message boxes are answered by a responder that records them. That
 * responder and the file size limit are held only around the calls they concern, so that other
 * checks run without them.
 */
#include "database/address.h"
#include "database/dbmanager.h"
#include "filesizelimit.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/common.h"
#include "ui/common/eventfilter.h"
#include "ui/common/storefailure.h"

#include <QImage>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestCommon : public QObject
{
    Q_OBJECT

private slots:
    void humanReadableSizes_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint64(0) << "0.00 bytes";
        QTest::newRow("below a KB") << quint64(1023) << "1023.00 bytes";
        QTest::newRow("one KB") << quint64(1024) << "1.00 KB";
        // 1536 / 1024 = 1.5; two decimals are expected in all rows, even for plain bytes.
        QTest::newRow("one and a half KB") << quint64(1536) << "1.50 KB";
        QTest::newRow("one MB") << quint64(1048576) << "1.00 MB";
        // 2^50 bytes are 1024 * 2^40. TB is the last unit, so the number grows past 1023 instead
        // of moving on to another unit.
        QTest::newRow("past the largest unit") << (quint64(1) << 50) << "1024.00 TB";
    }

    void humanReadableSizes()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(fileSizeToHumanReadable(bytes), text);
    }

    void relativePaths()
    {
        const QString uuid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
        // The first two characters each become a folder level in front of the full uuid: "3f25..."
        // lies under "3/f/3f25...".
        QCOMPARE(getRelativePathByUuid(uuid), QStringLiteral("3/f/") + uuid);
        QCOMPARE(getUuidByRelativePath(getRelativePathByUuid(uuid)), uuid);
    }

    void highlightOnce()
    {
        QLineEdit edit;
        edit.setStyleSheet(QStringLiteral("QLineEdit { color: blue; }"));
        highlightWidget(&edit);
        // The second call must find the border style already there and add nothing, or the count
        // below would be 2.
        highlightWidget(&edit);
        QCOMPARE(edit.styleSheet().count(QLatin1String(kHighlightedBorderStyle)), 1);
        // A single clear undoes both calls and must give back the widget's own style sheet
        // unchanged.
        clearHighlightWidget(&edit);
        QCOMPARE(edit.styleSheet(), QStringLiteral("QLineEdit { color: blue; }"));
    }

    void fullAddress_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("full");
        // With an empty alias the name comes out of the address text itself.
        QTest::newRow("name taken from the text") << ""
                                                  << "Ann Lee <ann@example.org>"
                                                  << "Ann Lee <ann@example.org>";
        QTest::newRow("quotes dropped") << "\"Ann\""
                                        << "ann@example.org"
                                        << "Ann <ann@example.org>";
        QTest::newRow("bare address") << ""
                                      << "ann@example.org"
                                      << "ann@example.org";
        // "nobody" is no address, so the brackets stay empty, but the alias is still shown.
        QTest::newRow("alias without address") << "Ann"
                                               << "nobody"
                                               << "Ann <>";
        // The address shown is the one in the angle brackets; a name that looks like an address,
        // or holds a comma, is quoted as a name.
        QTest::newRow("received, quoted name that is an address") << ""
                                                                  << "\"ann@old.example\" <ann@new.example>"
                                                                  << "\"ann@old.example\" <ann@new.example>";
        QTest::newRow("received, unquoted name that is an address") << ""
                                                                    << "ann@old.example <ann@new.example>"
                                                                    << "\"ann@old.example\" <ann@new.example>";
        QTest::newRow("written, name that is an address") << "ann@old.example"
                                                          << "ann@new.example"
                                                          << "\"ann@old.example\" <ann@new.example>";
        QTest::newRow("written, name with a comma") << "Smith, Ann"
                                                    << "ann@example.org"
                                                    << "\"Smith, Ann\" <ann@example.org>";
    }

    void fullAddress()
    {
        QFETCH(QString, alias);
        QFETCH(QString, address);
        QFETCH(QString, full);
        QCOMPARE(buildFullAddress(Address(1, address, alias, Address::To)), full);
    }

    void ownAddressLeftOut_data()
    {
        // "own" is the address to leave out of the To text, "to" is what must remain of it.
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("to");
        QTest::newRow("equal") << "me@example.org"
                               << "a@example.org, Bo <b@example.org>";
        QTest::newRow("in angle brackets") << "b@example.org"
                                           << "a@example.org, me@example.org";
        QTest::newRow("other case stays") << "ME@example.org"
                                          << "a@example.org, me@example.org, Bo <b@example.org>";
    }

    void ownAddressLeftOut()
    {
        QFETCH(QString, own);
        QFETCH(QString, to);
        const QList<Address> addresses { Address(1, QStringLiteral("a@example.org"), QString(), Address::To),
            Address(1, QStringLiteral("me@example.org"), QString(), Address::To),
            Address(1, QStringLiteral("c@example.org"), QString(), Address::Cc),
            Address(1, QStringLiteral("Bo <b@example.org>"), QString(), Address::To),
            // A draft's entry still without an address: never one to write to.
            Address(1, QLatin1String(""), QStringLiteral("bob"), Address::To),
            Address(1, QStringLiteral("d@example.org"), QString(), Address::Bcc) };
        QString toText;
        QString cc;
        QString bcc;
        convertAddressesListToStrings(addresses, &toText, &cc, &bcc, own);
        QCOMPARE(toText, to);
        QCOMPARE(cc, QStringLiteral("c@example.org"));
        QCOMPARE(bcc, QStringLiteral("d@example.org"));
        // Cleared so that the second check cannot be decided by text left over from the first
        // call.
        toText.clear();
        cc.clear();
        bcc.clear();
        buildAddressStringFromList(addresses, &toText, &cc, &bcc);
        QCOMPARE(toText, QStringLiteral("a@example.org, me@example.org, Bo <b@example.org>, bob <>"));
    }

    void fontSizes()
    {
        // Indexed by the FontSizes value: 3 gives 15 points, while 0 and 7 have no point size and
        // give -1. The sizes do not rise with the index, so they cannot be computed from it.
        const int points[] = { -1, 12, 13, 15, 17, 10, 9, -1 };
        for (int size = 0; size <= 7; ++size) {
            QCOMPARE(fontSizePointsFor(FontSizes(size)), points[size]);
        }
        QLineEdit edit;
        setFontSizeForWidget(&edit, FontSize15);
        QCOMPARE(edit.font().pointSize(), 15);
        // 9 lies outside the values checked above. The widget must keep the 15 points set just
        // before, which is why this call comes second.
        setFontSizeForWidget(&edit, FontSizes(9));
        QCOMPARE(edit.font().pointSize(), 15);
    }

    void keysSwallowed()
    {
        QLineEdit edit;
        auto* filter = new EventFilter(&edit);
        edit.installEventFilter(filter);
        // The spy records only what is emitted after its construction, so it has to exist before
        // the keys are sent.
        QSignalSpy keys(filter, &EventFilter::keyPressed);
        QTest::keyClicks(&edit, QStringLiteral("ab"));
        QVERIFY(edit.text().isEmpty());
        // Two characters give two signals: key releases, which keyClicks also sends, are not
        // reported.
        QCOMPARE(keys.count(), 2);
        QCOMPARE(keys.at(0).at(0).toInt(), int(Qt::Key_A));
    }

    // Images keep their name in the images folder; the format decides a missing suffix.
    void imageCopies_data()
    {
        // "copied" is the expected file name, where an empty one means the copy must fail; "full"
        // runs the copy under a file size limit.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<bool>("full");
        QTest::newRow("alpha, no suffix") << "picture" << int(QImage::Format_ARGB32) << "picture.png" << false;
        QTest::newRow("opaque, no suffix") << "photo" << int(QImage::Format_RGB32) << "photo.jpg" << false;
        QTest::newRow("suffix kept") << "drawing.png" << int(QImage::Format_RGB32) << "drawing.png" << false;
        // Qt reads GIF but has no writer for it, so a copy that keeps this suffix cannot be saved.
        QTest::newRow("no writer for the suffix") << "anim.gif" << int(QImage::Format_ARGB32) << "" << false;
        // Below Qt's write buffer: only the flush at the end fails.
        QTest::newRow("full disk: no cut copy") << "noise.png" << int(QImage::Format_ARGB32) << "" << true;
    }

    void imageCopies()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(QString, copied);
        QFETCH(bool, full);
        QTemporaryDir dir;
        QImage image(40, 40, QImage::Format(format));
        image.fill(Qt::red);
        // Only the "full" row needs noise: 40 * 40 pixels of 4 bytes are 6400 bytes that barely
        // compress, whereas plain red would shrink far below the limit of 4096.
        for (int y = 0; full && y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, QRandomGenerator::global()->generate());
            }
        }
        const QString path = dir.filePath(name);
        // The format is named because the suffix may be missing or differ from the content:
        // "anim.gif" holds PNG data here and "drawing.png" holds JPEG data.
        QVERIFY(image.save(path, format == QImage::Format_ARGB32 ? "PNG" : "JPG"));
        // The source must be larger than the 4096-byte limit for the copy to fail, and smaller
        // than 16384 for the failure to come only at the final flush.
        QVERIFY(!full || (QFileInfo(path).size() > 4096 && QFileInfo(path).size() < 16384));
        QUrl url;
        {
            // Created after the source is written, since that file is itself over the limit, and
            // destroyed at the end of this block, before the results are checked. The other rows
            // hold a null pointer.
            std::unique_ptr<FileSizeLimit> limit(full ? new FileSizeLimit(4096) : nullptr);
            url = copyImageToTempDir(QUrl::fromLocalFile(path), false);
        }
        // A failed copy must return an empty URL and also leave no partial file under that name.
        if (copied.isEmpty()) {
            QVERIFY(url.isEmpty());
            QVERIFY(!QFileInfo::exists(getImagesTempDir() + name));
            return;
        }
        QCOMPARE(url.toLocalFile(), getImagesTempDir() + copied);
        QVERIFY(!QImage(url.toLocalFile()).isNull());
        // A URL that is not a local file gives an empty result; nothing is fetched.
        QVERIFY(copyImageToTempDir(QUrl(QStringLiteral("http://127.0.0.1/a.png")), false).isEmpty());
    }

    // A store failure is told with what failed, the database's reason once, and what to do.
    void storeFailureTold()
    {
        QList<DialogSeam::MessageBoxRequest> boxes;
        // Answers Ok in place of a user and keeps each request. It captures the local list by
        // reference, so it must be removed before this method ends.
        DialogSeam::setMessageBoxResponder([&boxes](const DialogSeam::MessageBoxRequest& request) {
            boxes << request;
            return QMessageBox::Ok;
        });
        QSqlQuery failed;
        // This test opens no database, so the statement fails and leaves an error in the query for
        // the steps below.
        QVERIFY(!failed.exec(QStringLiteral("UPDATE nothing SET x = 1")));
        // Has to run before showStoreFailure, which is given no error itself: the reason in the
        // first box is the one passed on here.
        DbManager::checkError(false, QStringLiteral("test"), failed);
        // The database's own text comes first; the driver's text is used only when that is empty.
        const QString reason = failed.lastError().databaseText().isEmpty() ? failed.lastError().driverText()
                                                                           : failed.lastError().databaseText();
        // With an empty reason the check of the first box would prove nothing about it.
        QVERIFY(!reason.isEmpty());
        showStoreFailure(nullptr, QStringLiteral("The messages could not be moved."));
        showStoreFailure(nullptr, QStringLiteral("Again."));
        DialogSeam::setMessageBoxResponder({});
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0).icon, QMessageBox::Warning);
        QCOMPARE(boxes.at(0).text, QStringLiteral("The messages could not be moved."));
        // Only the beginning is compared, so further text may follow the advice.
        QVERIFY2(boxes.at(0).informativeText.startsWith(
                     QStringLiteral("The local database refused the change: %1. Please try again.").arg(reason)),
            qPrintable(boxes.at(0).informativeText));
        // The reason went with the first box.
        QVERIFY2(boxes.at(1).informativeText.startsWith(QStringLiteral("Please try again.")),
            qPrintable(boxes.at(1).informativeText));
    }
};

// Starts a QApplication, which the QLineEdit tests need.
QTEST_MAIN(TestCommon)
#include "tst_common.moc"
