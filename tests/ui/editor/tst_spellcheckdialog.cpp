/*
 * Adds words through the dialog, saves, and compares the word file and any message with what each
 * data row expects. Responders answer the text prompt and collect message boxes, so nothing waits
 * for a user. The row for a full disk saves under a file size limit; the other saves freely.
 */
#include "filesizelimit.h"
#include "testfiles.h"

#include "share/tools/controls/dialogseam.h"
#include "spellcheck/speller.h"
#include "ui/editor/spellcheckdialog.h"

#include <QtTest>

#include <memory>

// The user's word list is written whole when the dialog is confirmed, or left as it was.
class TestSpellCheckDialog : public QObject
{
    Q_OBJECT

private slots:
    void wordListWholeOrKept_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("saved") << false;
        QTest::newRow("full disk: the old list stays, the user is told") << true;
    }
    void wordListWholeOrKept()
    {
        QFETCH(bool, full);
        const QString path = Speller::userDictionaryPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        const QByteArray before = "kept\n";
        QVERIFY(writeFile(path, before));
        QStringList boxes;
        DialogSeam::setMessageBoxResponder([&boxes](const DialogSeam::MessageBoxRequest& request) {
            boxes << request.text;
            return QMessageBox::Ok;
        });
        // Enough words to pass the size limit, fewer than fill Qt's write buffer.
        const QString word = QString(40, QLatin1Char('w'));
        DialogSeam::setTextInputResponder([&word](const DialogSeam::TextInputRequest&, bool* accepted) {
            *accepted = true;
            return word;
        });
        SpellCheckDialog dialog;
        for (int i = 0; i < 200; ++i) {
            dialog.addUserWord();
        }
        {
            // The list comes to 200 × 41 + 5 = 8205 bytes, past the 4096 allowed. The limit ends
            // with this block, before the file is read back.
            std::unique_ptr<FileSizeLimit> limit(full ? new FileSizeLimit(4096) : nullptr);
            dialog.saveSettings();
        }
        // Both responders refer to local variables, so they go before the checks below, which
        // return at once on failure.
        DialogSeam::setMessageBoxResponder({});
        DialogSeam::setTextInputResponder({});
        if (full) {
            QCOMPARE(readFile(path), before);
            QCOMPARE(boxes, QStringList { QStringLiteral("Your word list could not be saved.") });
        } else {
            const QByteArray written = readFile(path);
            // One line kept and 200 added: the same word repeated is not merged.
            QCOMPARE(written.count('\n'), 201);
            QVERIFY(written.startsWith("kept\n"));
            QVERIFY(boxes.isEmpty());
        }
    }
};

QTEST_MAIN(TestSpellCheckDialog)
#include "tst_spellcheckdialog.moc"
