#include "../compose/composefixture.h"
#include "filesizelimit.h"
#include "shownwords.h"
#include "testfiles.h"

#include "share/tools/controls/dialogseam.h"
#include "ui/common/common.h"

#include <QDesktopServices>
#include <QDir>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Saving and opening stored attachments: a decrypted copy appears whole or not at all, a
// failure is shown, and the sender's file name never picks the folder.
class TestAttachmentFiles : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's default program.
    void openedByDesktop(const QUrl& url) { m_opened << url; }

private:
    ComposeFixture m_fixture;
    int m_emailId = 0;
    QList<QUrl> m_opened;
    QStringList m_warnings;
    QList<DialogSeam::MessageBoxRequest> m_boxes;
    QStringList m_proposed;
    QString m_answer;

    // A model row for a stored attachment of `content` named `name`.
    QModelIndex attachmentRow(QStandardItemModel* model, const QString& name, const QByteArray& content)
    {
        const QString relative = ComposeFixture::storeFile(content);
        const int id = ComposeFixture::addAttachment(m_emailId, relative, name, Attachment::Regular);
        auto* item = new QStandardItem(name);
        item->setData(id, AttachmentIdRole);
        model->appendRow(item);
        return item->index();
    }

    static QByteArray content(int size)
    {
        QByteArray bytes;
        for (int i = 0; bytes.size() < size; ++i) {
            bytes += QByteArray::number(i) + ' ';
        }
        return bytes.left(size);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start("attachment password"));
        m_emailId = ComposeFixture::add(m_fixture.message(QStringLiteral("with files")));
        QVERIFY(m_emailId > 0);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openedByDesktop");
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_warnings << request.text;
            m_boxes << request;
            return QMessageBox::Ok;
        });
        DialogSeam::setFileDialogResponder([this](const DialogSeam::FileDialogRequest& request) {
            m_proposed << request.directory;
            return m_answer;
        });
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        DialogSeam::setMessageBoxResponder({});
        DialogSeam::setFileDialogResponder({});
        m_fixture.stop();
    }

    void init()
    {
        m_opened.clear();
        m_warnings.clear();
        m_boxes.clear();
        m_proposed.clear();
    }

    // A disk that fills up during the copy: below Qt's write buffer only the final
    // flush fails; a larger copy fails in write(). A file the user chose to replace stays.
    void saveIsWholeOrNothing_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("existing");
        QTest::newRow("saved") << 300 * 1024 << false << false;
        QTest::newRow("saved over a file") << 9000 << false << true;
        QTest::newRow("full disk, buffered") << 9000 << true << false;
        QTest::newRow("full disk, buffered, over a file") << 9000 << true << true;
        QTest::newRow("full disk, 300 KB") << 300 * 1024 << true << false;
    }
    void saveIsWholeOrNothing()
    {
        QFETCH(int, size);
        QFETCH(bool, full);
        QFETCH(bool, existing);
        QTemporaryDir folder;
        QStandardItemModel model;
        const QByteArray bytes = content(size);
        const QModelIndex index = attachmentRow(&model, QStringLiteral("report.pdf"), bytes);
        m_answer = folder.filePath(QStringLiteral("report.pdf"));
        if (existing) {
            QVERIFY(writeFile(m_answer, "the user's own file"));
        }
        {
            std::unique_ptr<FileSizeLimit> limit(full ? new FileSizeLimit(4096) : nullptr);
            showSaveAttachmentDialog(&model, index);
        }
        QCOMPARE(m_warnings.size(), full ? 1 : 0);
        if (full) {
            QVERIFY(m_warnings.first().contains(QDir::toNativeSeparators(m_answer)));
            QCOMPARE(readFile(m_answer), existing ? QByteArray("the user's own file") : QByteArray());
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), existing ? 1 : 0);
        } else {
            QCOMPARE(readFile(m_answer), bytes);
        }
    }

    // Several attachments into one folder: those that fit are saved, the others are named in
    // one warning and leave nothing behind.
    void saveSeveralReportsTheFailed()
    {
        QTemporaryDir folder;
        QStandardItemModel model;
        const QModelIndex small = attachmentRow(&model, QStringLiteral("small.txt"), "fits");
        const QModelIndex large = attachmentRow(&model, QStringLiteral("large.txt"), content(9000));
        m_answer = folder.path();
        {
            FileSizeLimit full(4096);
            showSaveAttachmentsDialog(&model, { small, large });
        }
        QCOMPARE(readFile(folder.filePath(QStringLiteral("small.txt"))), QByteArray("fits"));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("large.txt"))));
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY(m_warnings.first().contains(QStringLiteral("large.txt")));
        QVERIFY(!m_warnings.first().contains(QStringLiteral("small.txt")));
    }

    // A received file's name is the sender's: a box that names it shows it as written, and reads
    // nothing it names.
    void fileNameInBoxesShownAsWritten_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("shown");
        // Saved under a name of our own making: no '/' leads out of the folder, nothing in it is
        // read specially by a save dialog or a file system.
        QTest::newRow("saving failed") << false << "_img src=__dev_zero__.txt";
        QTest::newRow("no program opens it") << true << "<img src=\"/dev/zero\">.txt";
    }
    void fileNameInBoxesShownAsWritten()
    {
        QFETCH(bool, open);
        QFETCH(QString, shown);
        QTemporaryDir folder;
        QStandardItemModel model;
        const QModelIndex index = attachmentRow(&model, QStringLiteral("<img src=\"/dev/zero\">.txt"), content(9000));
        if (open) {
            // A handler without the slot: the desktop finds no program.
            QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "noSuchSlot");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
            openAttachmentOrSay(nullptr, model.itemFromIndex(index));
            QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openedByDesktop");
        } else {
            m_answer = folder.path();
            FileSizeLimit full(4096);
            showSaveAttachmentsDialog(&model, { index });
        }
        QCOMPARE(m_boxes.size(), 1);
        const ShownWords words(m_boxes.first().text, m_boxes.first().textFormat);
        QVERIFY2(words.showsAsWritten(shown),
            qPrintable(words.text() + QLatin1Char(' ') + words.resources().join(QLatin1Char(' '))));
    }

    // Saving into a folder replaces no file: a name taken by the user's file, or by an attachment
    // saved before in the same save, gets the first free number.
    void saveIntoAFolderReplacesNothing_data()
    {
        QTest::addColumn<bool>("several");
        QTest::addColumn<QStringList>("names"); // the attachments, in the order saved
        QTest::addColumn<QStringList>("existing"); // the user's files in the folder
        QTest::addColumn<QStringList>("expected"); // the file each attachment went to
        QTest::newRow("same names and the user's file")
            << true << QStringList { "attachment.png", "attachment.png", "report.pdf" } << QStringList { "report.pdf" }
            << QStringList { "attachment.png", "attachment (2).png", "report (2).pdf" };
        QTest::newRow("numbered names taken too") << true << QStringList { "attachment.png", "attachment.png" }
                                                  << QStringList { "attachment.png", "attachment (2).png" }
                                                  << QStringList { "attachment (3).png", "attachment (4).png" };
        QTest::newRow("without suffix") << true << QStringList { "README", "README" } << QStringList()
                                        << QStringList { "README", "README (2)" };
        QTest::newRow("one, without dialog") << false << QStringList { "report.pdf" } << QStringList { "report.pdf" }
                                             << QStringList { "report (2).pdf" };
    }
    void saveIntoAFolderReplacesNothing()
    {
        QFETCH(bool, several);
        QFETCH(QStringList, names);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, expected);
        QTemporaryDir folder;
        for (const QString& name : existing) {
            QVERIFY(writeFile(folder.filePath(name), "the user's " + name.toUtf8()));
        }
        QStandardItemModel model;
        QList<QModelIndex> rows;
        for (int i = 0; i < names.size(); ++i) {
            rows << attachmentRow(&model, names.at(i), "attachment " + QByteArray::number(i));
        }
        m_answer = folder.path();
        if (several) {
            showSaveAttachmentsDialog(&model, rows);
        } else {
            saveAttachmentPassive(&model, rows.first(), folder.path());
        }
        QCOMPARE(m_warnings, QStringList());
        for (const QString& name : existing) {
            QCOMPARE(readFile(folder.filePath(name)), "the user's " + name.toUtf8());
        }
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(readFile(folder.filePath(expected.at(i))), "attachment " + QByteArray::number(i));
        }
        QStringList all = existing + expected;
        all.sort();
        QStringList inFolder = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        inFolder.sort();
        QCOMPARE(inFolder, all);
    }

    // The proposal is a base name in the documents folder, then in the folder chosen last;
    // never a folder taken from the sender's name.
    void saveProposesASafeName()
    {
        QTemporaryDir chosen;
        QStandardItemModel model;
        const QModelIndex index
            = attachmentRow(&model, QStringLiteral("../../.config/autostart/evil.desktop"), "[Desktop Entry]");
        m_answer.clear();
        showSaveAttachmentDialog(&model, index);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(m_proposed.size(), 1);
        const QFileInfo first(m_proposed.first());
        QCOMPARE(first.absolutePath(), QDir(documents).absolutePath());
        QVERIFY2(!first.fileName().contains(QLatin1Char('/')) && !first.fileName().startsWith(QLatin1Char('.')),
            qPrintable(first.fileName()));
        QVERIFY(first.fileName().endsWith(QLatin1String("evil.desktop")));

        m_answer = chosen.filePath(QStringLiteral("kept.desktop"));
        showSaveAttachmentDialog(&model, index);
        m_answer.clear();
        showSaveAttachmentDialog(&model, index);
        QCOMPARE(m_proposed.size(), 3);
        QCOMPARE(QFileInfo(m_proposed.last()).absolutePath(), QDir(chosen.path()).absolutePath());
        QCOMPARE(QFileInfo(m_proposed.last()).fileName(), first.fileName());
        QCOMPARE(readFile(chosen.filePath(QStringLiteral("kept.desktop"))), QByteArray("[Desktop Entry]"));
    }

    // A received name of any length saves (twice into one folder, the second numbered) and opens:
    // every name made from it leaves room for the writer's temporary name, keeps the extension and
    // cuts only between whole characters.
    void longNamesSaveAndOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("249 bytes") << QString(245, QLatin1Char('n')) + ".pdf";
        QTest::newRow("255 bytes") << QString(251, QLatin1Char('n')) + ".pdf";
        QTest::newRow("longer than a file name may be") << QString(400, QLatin1Char('n')) + ".pdf";
        QTest::newRow("three-byte characters") << QString(90, QChar(0x20AC)) + ".pdf";
        QTest::newRow("characters beyond 16 bits") << QString::fromUtf8("\xF0\x9F\x93\x8E").repeated(70) + ".pdf";
    }
    void longNamesSaveAndOpen()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        QStandardItemModel model;
        const QModelIndex first = attachmentRow(&model, name, "first copy");
        const QModelIndex second = attachmentRow(&model, name, "second copy");
        m_answer = folder.path();
        showSaveAttachmentsDialog(&model, { first, second });
        QCOMPARE(m_warnings, QStringList());
        QStringList saved = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(saved.size(), 2);
        QHash<QByteArray, QString> byContent;
        for (const QString& file : saved) {
            byContent.insert(readFile(folder.filePath(file)), file);
        }
        QVERIFY(byContent.contains("first copy") && byContent.contains("second copy"));
        QVERIFY(byContent.value("second copy").contains(QLatin1String(" (2).pdf")));

        QVERIFY(openAttachWithDefaultProgram(model.itemFromIndex(first)));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(readFile(m_opened.first().toLocalFile()), QByteArray("first copy"));
        for (const QString& file : saved + QStringList { QFileInfo(m_opened.first().toLocalFile()).fileName() }) {
            const QByteArray encoded = QFile::encodeName(file);
            QVERIFY2(encoded.size() <= 248, qPrintable(file));
            QVERIFY(file.endsWith(QLatin1String(".pdf")));
            QCOMPARE(QString::fromUtf8(encoded).toUtf8(), encoded);
            QString stem = file;
            stem.chop(4);
            if (stem.endsWith(QLatin1String(" (2)"))) {
                stem.chop(4);
            }
            QVERIFY2(name.startsWith(stem), qPrintable(file));
        }
    }

    // Opening hands the desktop the local-file URL of a whole copy; a name with URL
    // characters opens the file of that very name.
    void openHandsOverAWholeCopy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain name") << "notes.txt" << false << "notes.txt";
        QTest::newRow("hash") << "issue #5.txt" << false << "issue #5.txt";
        // A name takes no '?' (TempFolders::safeFileName).
        QTest::newRow("question mark") << "why?.txt" << false << "why_.txt";
        QTest::newRow("percent") << "100%25 done %.txt" << false << "100%25 done %.txt";
        QTest::newRow("full disk") << "cut.txt" << true << "";
    }
    void openHandsOverAWholeCopy()
    {
        QFETCH(QString, name);
        QFETCH(bool, full);
        QFETCH(QString, file);
        QStandardItemModel model;
        const QByteArray bytes = content(9000);
        const QModelIndex index = attachmentRow(&model, name, bytes);
        bool opened = false;
        {
            std::unique_ptr<FileSizeLimit> limit(full ? new FileSizeLimit(4096) : nullptr);
            opened = openAttachWithDefaultProgram(model.itemFromIndex(index));
        }
        QCOMPARE(opened, !full);
        if (full) {
            QVERIFY(m_opened.isEmpty());
            const Attachment attachment = Manager::instance()->attachment(index.data(AttachmentIdRole).toInt());
            const QString folder = getAttachmentTempDirByRelativePath(attachment.relativeFilePath());
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().isLocalFile());
        QCOMPARE(QFileInfo(m_opened.first().toLocalFile()).fileName(), file);
        QCOMPARE(readFile(m_opened.first().toLocalFile()), bytes);
    }
};

QTEST_MAIN(TestAttachmentFiles)
#include "tst_attachmentfiles.moc"
