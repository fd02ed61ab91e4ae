/*
 * Checks the per-user folder tree under the system's temporary directory that holds opened
 * attachments and inline images. The tests ask TempFolders for a path, which also creates the
 * folders on the way, then look at the disk for modes, links and leftovers. An empty string is the
 * answer for a refused path. The tests share one real base folder, so they depend on init()
 * clearing it first. The file-name tests touch no disk and compare strings.
 */
#include "share/tools/tempfolders.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A stored path in three parts, of which just the last names the attachment's folder: with
// report.pdf it becomes attachments/3f2c4a1e-0000-4000-8000-000000000000/report.pdf, without the
// 3/f levels.
const char kStoredPath[] = "3/f/3f2c4a1e-0000-4000-8000-000000000000";

// Uses lstat so that a symbolic link reports its own mode and not its target's. The mask drops the
// file type but keeps the set-id and sticky bits, so a comparison with 0700 fails on those too. A
// path that can't be read gives mode_t(-1), which no masked mode can equal.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(-1);
}
} // namespace

class TestTempFolders : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, since they work in the same
    // base folder.
    void init() { QDir(TempFolders::basePath()).removeRecursively(); }

    void foldersAreTheUsersAlone()
    {
        ::umask(022);
        const QString base = TempFolders::basePath();
        QVERIFY(base.startsWith(QDir::tempPath() + QStringLiteral("/BrevantMailClient-")));
        QVERIFY(base.endsWith(QString::number(::getuid())));
        const QString images = TempFolders::imagesDir();
        const QString attachment = TempFolders::attachmentPath(QLatin1String(kStoredPath), QStringLiteral("report.pdf"));
        QCOMPARE(images, base + QStringLiteral("/inline/"));
        QCOMPARE(attachment,
            base + QStringLiteral("/attachments/3f2c4a1e-0000-4000-8000-000000000000/report.pdf"));
        // Under the umask of 022 set above, a folder created with mode 0777 would come out as
        // 0755. Finding 0700 therefore shows that the mode is set on purpose, for the parent
        // folders as well as the last one.
        for (const QString& folder : { base, images, QFileInfo(attachment).path(), base + QStringLiteral("/attachments") }) {
            QCOMPARE(modeOf(folder), mode_t(0700));
        }

        // A folder of ours left open by an earlier run is closed again.
        QVERIFY(::chmod(QFile::encodeName(images).constData(), 0777) == 0);
        QCOMPARE(TempFolders::imagesDir(), images);
        QCOMPARE(modeOf(images), mode_t(0700));

        TempFolders::removeAll();
        QVERIFY(!QFileInfo::exists(images));
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/attachments")));
    }

    void linkedFolderRefused_data()
    {
        // The place of the link relative to the base folder; an empty one puts the link where the
        // base folder itself belongs.
        QTest::addColumn<QString>("linkPath");
        QTest::newRow("base folder") << QString();
        QTest::newRow("inline folder") << QStringLiteral("/inline");
        QTest::newRow("attachment's folder") << QStringLiteral("/attachments/3f2c4a1e-0000-4000-8000-000000000000");
    }

    // A link planted where a folder belongs is never followed, however deep.
    void linkedFolderRefused()
    {
        QFETCH(QString, linkPath);
        const QString target = QDir::tempPath() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(target));
        // A marker file behind the link: if clearing up followed the link, this file would be gone
        // at the end.
        QFile planted(target + QStringLiteral("/planted"));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.close();
        const QString base = TempFolders::basePath();
        // The link needs an existing parent, and mkpath makes the base folder along with
        // attachments. In the base row nothing may exist there yet, as QFile::link does not
        // replace an existing entry.
        if (!linkPath.isEmpty()) {
            QVERIFY(QDir().mkpath(base + QStringLiteral("/attachments")));
        }
        QVERIFY(QFile::link(target, base + linkPath));

        const QString images = TempFolders::imagesDir();
        const QString attachment = TempFolders::attachmentPath(QLatin1String(kStoredPath), QStringLiteral("a.pdf"));
        // The images folder is refused when the link is the base or the folder itself. A link
        // below attachments is not on its path, so that row expects nothing here.
        if (linkPath.isEmpty() || linkPath == QLatin1String("/inline")) {
            QVERIFY(images.isEmpty());
        }
        // The attachment's path runs through the base and attachments, so a link at /inline does
        // not concern it.
        if (linkPath != QLatin1String("/inline")) {
            QVERIFY(attachment.isEmpty());
        }
        // Clearing up removes links, never what they point to.
        TempFolders::removeAll();
        QVERIFY(QFileInfo::exists(target + QStringLiteral("/planted")));
        // The result is ignored because removeAll() may have taken the link already.
        QFile::remove(base + linkPath);
        QDir(target).removeRecursively();
    }

    // An earlier run's decrypted copies go, with the folders they leave empty; the running
    // one's stay, and nothing outside the client's folders is touched, nor what a link names.
    void earlierRunsCopiesGo()
    {
        // Taken before anything is written, so the new copies are not older than it.
        const QDateTime runStart = QDateTime::currentDateTimeUtc();
        // Writes a file and, for an earlier run's copy, moves its time to 60 seconds before
        // runStart. A failed write ends the expression with false, which the QVERIFY below
        // reports.
        const auto copy = [&runStart](const QString& path, bool earlier) {
            return writeFile(path, "decrypted") && (!earlier || setLastWritten(path, runStart.addSecs(-60)));
        };
        const QString oldAttachment = TempFolders::attachmentPath(QLatin1String(kStoredPath), QStringLiteral("a.pdf"));
        const QString newAttachment = TempFolders::attachmentPath(
            QStringLiteral("9/e/9e000000-0000-4000-8000-000000000000"), QStringLiteral("b.pdf"));
        const QString oldImage = TempFolders::imagesDir() + QStringLiteral("old.png");
        const QString newImage = TempFolders::imagesDir() + QStringLiteral("new.png");
        // This file is made old as well, so its age would condemn it; being outside the client's
        // folders is what must spare it, even though a link inside points to it.
        const QString outside = QDir::tempPath() + QStringLiteral("/someone-else.pdf");
        QVERIFY(copy(oldAttachment, true) && copy(newAttachment, false) && copy(oldImage, true) && copy(newImage, false)
            && copy(outside, true));
        const QString link = TempFolders::imagesDir() + QStringLiteral("link.png");
        QVERIFY(QFile::link(outside, link));

        TempFolders::removeOlderThan(runStart);
        QVERIFY(!QFileInfo::exists(oldAttachment));
        QVERIFY(!QFileInfo::exists(QFileInfo(oldAttachment).path()));
        QVERIFY(!QFileInfo::exists(oldImage));
        // Asks for the link itself: exists() follows links and would answer for the outside file,
        // which must stay.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(newAttachment));
        QVERIFY(QFileInfo::exists(newImage));
        QVERIFY(QFileInfo::exists(outside));
        QFile::remove(outside);
    }

    void refusedPaths()
    {
        // Both calls report refusal as an empty string, the same answer as for a planted link, so
        // callers have one failure value to test.
        QVERIFY(TempFolders::attachmentDir(QStringLiteral("../../etc")).isEmpty());
        QVERIFY(TempFolders::attachmentPath(QStringLiteral("a/b/../c"), QStringLiteral("x")).isEmpty());
    }

    void safeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "report.pdf" << "report.pdf";
        QTest::newRow("non-ASCII and blanks") << QString::fromUtf8("Rechnung März 2024.pdf")
                                              << QString::fromUtf8("Rechnung März 2024.pdf");
        // Each separator becomes one underscore and the leading dots go: ../../.bashrc turns into
        // .._.._.bashrc and then _.._.bashrc. Dots further inside stay, as they are harmless
        // without a separator.
        QTest::newRow("path") << "../../.bashrc" << "_.._.bashrc";
        QTest::newRow("absolute path") << "/etc/passwd" << "_etc_passwd";
        QTest::newRow("backslashes") << "..\\..\\x.exe" << "_.._x.exe";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01.txt") << "a_b_c_.txt";
        QTest::newRow("direction override") << QString::fromUtf8("invoice\u202Efdp.exe") << "invoice_fdp.exe";
        // What the save dialog or the file systems users save to read specially: the dialog takes
        // a quoted part as the name ("final", no extension), FAT and NTFS refuse the rest.
        QTest::newRow("quotes, wildcards, angles, colon")
            << "Report: Q3 / \"final\" <draft>?*.pdf" << "Report_ Q3 _ _final_ _draft___.pdf";
        QTest::newRow("bar") << "a|b.txt" << "a_b.txt";
        // A tilde is replaced at the start of a name, where it would stand for a home folder, and
        // kept elsewhere.
        QTest::newRow("a home folder to the dialog") << "~" << "_";
        QTest::newRow("a user's home folder to the dialog") << "~root" << "_root";
        QTest::newRow("tilde inside") << "a~b.txt" << "a~b.txt";
        // Dots and blanks are stripped in any mixture until another character ends the name, so
        // the blank between the two dots does not stop it.
        QTest::newRow("trailing dots and blanks") << "report. . " << "report";
        // Invisible format characters of every plane, checked by code point.
        QTest::newRow("tag characters") << QStringLiteral("Invoice\U000E0001\U000E0041\U000E007F.pdf")
                                        << "Invoice___.pdf";
        QTest::newRow("musical format characters")
            << QStringLiteral("Invoice\U0001D173\U0001D17A.pdf") << "Invoice__.pdf";
        QTest::newRow("zero-width space and joiners")
            << QStringLiteral("In\u200bvoice\u2060\ufeff.pdf") << "In_voice__.pdf";
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << "a_b_c";
        // Half of a surrogate pair is no character and has no valid UTF-8 form, so it becomes one
        // underscore. Complete pairs must be read as one code point to pass, as the row for
        // characters beyond 16 bits checks.
        QTest::newRow("lone high surrogate") << QString(QLatin1String("a")) + QChar(0xd83d) + QLatin1String("b.txt")
                                             << "a_b.txt";
        QTest::newRow("lone low surrogate at the end")
            << QString(QLatin1String("ab.txt")) + QChar(0xde00) << "ab.txt_";
        QTest::newRow("characters beyond 16 bits stay") << QStringLiteral("\U0001F600 \U00020000.pdf")
                                                        << QStringLiteral("\U0001F600 \U00020000.pdf");
        QTest::newRow("hidden file") << ".profile" << "profile";
        // When stripping leaves nothing, the caller's fallback name is used, here STORED.
        QTest::newRow("dots only") << ".." << "STORED";
        QTest::newRow("empty") << "" << "STORED";
        QTest::newRow("blanks only") << "   " << "STORED";
        // Long names leave room for the writer's temporary name (7 more bytes), keep a short
        // extension and whole characters.
        QTest::newRow("too long") << QString(300, QLatin1Char('a')) << QString(248, QLatin1Char('a'));
        // The extension's 4 bytes come out of the 248, which leaves 244 for the rest.
        QTest::newRow("too long, extension kept")
            << QString(300, QLatin1Char('a')) + ".pdf" << QString(244, QLatin1Char('a')) + ".pdf";
        // At 2 bytes a character, 244 bytes hold 122 of them.
        QTest::newRow("too long, two-byte characters")
            << QString(200, QChar(0xE9)) + ".pdf" << QString(122, QChar(0xE9)) + ".pdf";
        // At 4 bytes a character, 244 bytes hold 61. Each is two QChars, so a cut must not fall
        // between them.
        QTest::newRow("too long, characters beyond 16 bits")
            << QString::fromUtf8("\xF0\x9F\x93\x8E").repeated(100) + ".txt"
            << QString::fromUtf8("\xF0\x9F\x93\x8E").repeated(61) + ".txt";
        // At 3 bytes a character, 81 take 243 of the 244 bytes; the last byte stays unused because
        // a character is not split.
        QTest::newRow("too long, three-byte characters cut before the extension")
            << QString(100, QChar(0x20AC)) + ".pdf" << QString(81, QChar(0x20AC)) + ".pdf";
        // An extension of 300 characters can't be kept whole, so the name is cut at the end: 2
        // bytes for "a." and 246 more.
        QTest::newRow("too long, long extension cut like the rest")
            << "a." + QString(300, QLatin1Char('b')) << "a." + QString(246, QLatin1Char('b'));
    }

    void safeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(TempFolders::safeFileName(name, QStringLiteral("STORED")), expected);
    }
};

QTEST_APPLESS_MAIN(TestTempFolders)
#include "tst_tempfolders.moc"
