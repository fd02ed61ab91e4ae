/*
 * Runs the signature manager dialog over a real engine and checks what ends up in the signature
 * rows, the accounts' default references and the image files. One engine and two accounts serve
 * the whole run; init() removes all signatures and clears the default references, so each case
 * starts with an empty list. The cases work on the dialog through the object names of its widgets,
 * while its questions and name prompts are answered by responders in DialogSeam, which cleanup()
 * takes out again. The texts of the message boxes gather in m_questions, so a case can check which
 * ones came and in what order.
 */
#include "composefixture.h"
#include "editortestutils.h"
#include "trywait.h"

#include "database/signature.h"
#include "database/signatureimage.h"
#include "secure/cryptfiledevice.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/signatures/managesignaturesdialog.h"
#include "ui/signatures/signaturenamedialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// The signature manager over the engine facade, with every stored file encrypted under an
// application password: the signature list, the accounts' defaults, and saving with images.
class TestManageSignaturesDialog : public QObject
{
    Q_OBJECT

private:
    ComposeFixture m_fixture;
    int m_secondProfileId = 0;
    // Holds the source pictures for the image cases; the folder and its contents go when the test
    // object is destroyed.
    QTemporaryDir m_sources;
    QString m_red;
    QString m_blue;
    QStringList m_questions;

    // Finds a widget at any depth by type and object name, or gives null. A base type also
    // matches, so child<QWidget>() finds a button or a group box when only its enabled state
    // matters.
    template<typename T> static T* child(QObject* parent, const char* name)
    {
        return parent->findChild<T*>(QLatin1String(name));
    }

    // Returns the id that the engine puts into the signature on storing it, or 0 when it was not
    // stored.
    static int addSignature(const QString& name, const QString& html = QString())
    {
        Signature signature(name, html);
        return Manager::instance()->addSignature(&signature) ? signature.id() : 0;
    }

    static QStringList comboTexts(QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        return texts;
    }

    // Lists the files under the storage directory with all subfolders. Files of earlier cases may
    // still be there, so cases compare the count before and after an action and not a fixed
    // number.
    static QStringList storedFiles()
    {
        QStringList files;
        QDirIterator it(filesDirPath(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        return files;
    }

    // Reads a stored file with the application's current password and salt; the path is relative,
    // as the image rows hold it. A file that cannot be opened gives an empty array, which never
    // equals the bytes of a picture, so a comparison fails as it should.
    static QByteArray decrypted(const QString& relativePath)
    {
        const PasswordKeeper* keeper = PasswordKeeper::instance();
        CryptFileDevice device(getAttachmentAbsolutePath(relativePath), keeper->cipherPassword(), keeper->cipherSalt());
        return device.open(QIODevice::ReadOnly) ? device.readAll() : QByteArray();
    }

    // Returns the full path, or an empty string when the file could not be opened or not every
    // byte was written. The local QFile is closed on return, so the data is on disk before a case
    // uses the picture.
    QString writeSource(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_sources.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? file.fileName() : QString();
    }

    static WysiwygEditor* editor(ManageSignaturesDialog* dialog) { return dialog->findChild<WysiwygEditor*>(); }

    // The editor's document as if the user had typed it.
    static void edit(ManageSignaturesDialog* dialog, const QString& bodyHtml)
    {
        EditorTest::load(editor(dialog), bodyHtml);
        // The signal is sent by hand so that the dialog takes the loaded document for an edit,
        // which enables saving and the question on leaving the signature.
        emit editor(dialog)->textChanged();
    }

    // Gives the source as a file URL. A plain path is the other form a source can take, and the
    // case with the repeated image uses both.
    static QString img(const QString& path)
    {
        return QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(path).toString());
    }

    // Changes the current index as a click in the list would. A row of -1 gives an invalid index,
    // which leaves no signature current.
    static void select(ManageSignaturesDialog* dialog, int row)
    {
        auto* view = child<QListView>(dialog, "signaturesListView");
        view->setCurrentIndex(view->model()->index(row, 0));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start("application password"));
        // The fixture brings the first account; this second one shows whether a change reaches the
        // right account or all of them.
        Profile second(
            QStringLiteral("two"), QString(), QString(), QStringLiteral("two@example.org"), false, false, 0, 0, 2);
        QVERIFY(Manager::instance()->addProfile(&second));
        m_secondProfileId = second.id();
        m_red = writeSource(QStringLiteral("red.png"), pngBytes(Qt::red));
        m_blue = writeSource(QStringLiteral("blue.png"), pngBytes(Qt::blue));
        QVERIFY(!m_red.isEmpty() && !m_blue.isEmpty());
    }

    void init()
    {
        m_questions.clear();
        // The standard answer for every case: note the text and say Yes. A case that needs another
        // answer or more details replaces it after init().
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_questions << request.text;
            return QMessageBox::Yes;
        });
        for (const Signature& signature : Manager::instance()->signaturesList()) {
            QVERIFY(Manager::instance()->removeSignature(signature.id()));
        }
        // The loop works on copies, so each change has to be written back with editProfile(). An
        // id of 0 means that the account has no default signature.
        for (Profile profile : Manager::instance()->profilesList()) {
            profile.setSignatureIdNewMessages(0);
            profile.setSignatureIdRepliesForwards(0);
            QVERIFY(Manager::instance()->editProfile(profile));
        }
    }

    void cleanup()
    {
        // Some responders hold references to locals of their case, which are gone by now. This
        // also runs after a failed check has left a case early, so such a responder cannot be
        // called in the next one.
        DialogSeam::setDialogResponder({});
        DialogSeam::setMessageBoxResponder({});
    }

    void cleanupTestCase() { m_fixture.stop(); }

    void nameDialog_data()
    {
        // The rows fix that an empty name can be accepted and that blanks around a name are not
        // trimmed.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("blanks kept") << QStringLiteral("  Work  ") << true;
        QTest::newRow("cancelled") << QStringLiteral("Work") << false;
    }

    void nameDialog()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        SignatureNameDialog dialog(nullptr);
        dialog.setSignatureName(QStringLiteral("old"));
        dialog.show();
        auto* line = child<QLineEdit>(&dialog, "lineEditName");
        QCOMPARE(line->text(), QStringLiteral("old"));
        QVERIFY(!line->hasSelectedText());
        // The old name comes up unselected, so typed keys would be added to it; the line is
        // emptied first.
        line->clear();
        QTest::keyClicks(line, typed);
        if (accept) {
            child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        } else {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        QCOMPARE(dialog.result(), accept ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // After Escape the name is still the typed text and not "old". A caller therefore has to
        // look at the dialog's result before using the name.
        QCOMPARE(dialog.signatureName(), typed);
    }

    void emptyStoreThenNew()
    {
        ManageSignaturesDialog dialog(nullptr);
        auto* view = child<QListView>(&dialog, "signaturesListView");
        QCOMPARE(view->model()->rowCount(), 0);
        // With no signature in the list there is nothing to edit, delete or rename, so these three
        // have to be disabled.
        for (const char* name : { "groupBoxEditSignature", "deleteSignatureButton", "renameSignatureButton" }) {
            QVERIFY2(!child<QWidget>(&dialog, name)->isEnabled(), name);
        }
        QCOMPARE(comboTexts(child<QComboBox>(&dialog, "comboBoxNewMessages")), QStringList { "(None)" });
        QCOMPARE(comboTexts(child<QComboBox>(&dialog, "comboBoxAccountEmail")),
            QStringList({ "one@example.org", "two@example.org" }));

        // An empty name is stored as typed, becomes current and is offered as a default.
        DialogSeam::setDialogResponder([](QDialog*) { return int(QDialog::Accepted); });
        child<QPushButton>(&dialog, "newSignatureButton")->click();
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(view->currentIndex().row(), 0);
        QVERIFY(child<QWidget>(&dialog, "groupBoxEditSignature")->isEnabled());
        // The second, blank entry is the new signature with its empty name.
        QCOMPARE(comboTexts(child<QComboBox>(&dialog, "comboBoxRepliesForwards")), QStringList({ "(None)", "" }));
        QCOMPARE(Manager::instance()->signaturesList().size(), 1);
        QCOMPARE(Manager::instance()->signaturesList().first().name(), QString());
    }

    void deletingDefaultResetsBothReferences()
    {
        const int used = addSignature(QStringLiteral("Used"));
        const int other = addSignature(QStringLiteral("Other"));
        Profile first = Manager::instance()->profile(m_fixture.profileId());
        // The first account uses the signature for both purposes, the second only for new
        // messages, with another one for replies. This shows that removal resets each matching
        // reference on its own and leaves the rest alone.
        first.setSignatureIdNewMessages(used);
        first.setSignatureIdRepliesForwards(used);
        QVERIFY(Manager::instance()->editProfile(first));
        Profile second = Manager::instance()->profile(m_secondProfileId);
        second.setSignatureIdNewMessages(used);
        second.setSignatureIdRepliesForwards(other);
        QVERIFY(Manager::instance()->editProfile(second));

        ManageSignaturesDialog dialog(nullptr);
        dialog.setDefaultProfile(m_fixture.profileId());
        QCOMPARE(child<QComboBox>(&dialog, "comboBoxNewMessages")->currentText(), QStringLiteral("Used"));
        // Row 0 is "Used", which was added first.
        select(&dialog, 0);
        child<QPushButton>(&dialog, "deleteSignatureButton")->click();
        QCOMPARE(m_questions, QStringList { "Delete selected Signature?" });

        QCOMPARE(Manager::instance()->profile(m_fixture.profileId()).signatureIdNewMessages(), 0);
        QCOMPARE(Manager::instance()->profile(m_fixture.profileId()).signatureIdRepliesForwards(), 0);
        QCOMPARE(Manager::instance()->profile(m_secondProfileId).signatureIdNewMessages(), 0);
        QCOMPARE(Manager::instance()->profile(m_secondProfileId).signatureIdRepliesForwards(), other);
        // The open dialog has to follow the store: the removed signature leaves the box, and the
        // choice falls back to the entry for no signature.
        QCOMPARE(child<QComboBox>(&dialog, "comboBoxNewMessages")->currentText(), QStringLiteral("(None)"));
        QCOMPARE(comboTexts(child<QComboBox>(&dialog, "comboBoxNewMessages")), QStringList({ "(None)", "Other" }));
    }

    void okWritesDefaultsAndEdits_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void okWritesDefaultsAndEdits()
    {
        QFETCH(bool, ok);
        const int id = addSignature(QStringLiteral("Mine"), QStringLiteral("<b>stored</b>"));
        ManageSignaturesDialog dialog(nullptr);
        dialog.setDefaultProfile(m_secondProfileId);
        dialog.show();
        edit(&dialog, QStringLiteral("<i>edited</i>"));
        // Entry 0 is "(None)", so entry 1 is the only stored signature.
        child<QComboBox>(&dialog, "comboBoxRepliesForwards")->setCurrentIndex(1);
        // Return does not close the dialog.
        QTest::keyClick(child<QListView>(&dialog, "signaturesListView"), Qt::Key_Return);
        QVERIFY(dialog.isVisible());

        child<QDialogButtonBox>(&dialog, "buttonBox")
            ->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
            ->click();
        QVERIFY(!dialog.isVisible());
        // The comparison with ok works both ways: OK must bring the edit into the store, and
        // Cancel must keep it out. The same holds for the reference below, which is either the
        // signature's id or still 0.
        QCOMPARE(Manager::instance()->signature(id).html().contains("edited"), ok);
        QCOMPARE(Manager::instance()->profile(m_secondProfileId).signatureIdRepliesForwards(), ok ? id : 0);
        QCOMPARE(Manager::instance()->profile(m_secondProfileId).signatureIdNewMessages(), 0);
    }

    void switchingAsksToSave_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("Yes saves") << true;
        QTest::newRow("No discards") << false;
    }

    void switchingAsksToSave()
    {
        QFETCH(bool, save);
        const int first = addSignature(QStringLiteral("First"), QStringLiteral("<p>stored</p>"));
        addSignature(QStringLiteral("Second"));
        // Replaces the standard responder, because the answer depends on the data row.
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            m_questions << request.text;
            return save ? QMessageBox::Yes : QMessageBox::No;
        });
        ManageSignaturesDialog dialog(nullptr);
        // The first signature is current as soon as the dialog opens, so the edit belongs to it
        // without a call of select().
        edit(&dialog, QStringLiteral("<p>changed</p>"));
        QVERIFY(child<QPushButton>(&dialog, "saveSignatureButton")->isEnabled());
        select(&dialog, 1);
        QCOMPARE(m_questions, QStringList { "Do you want to save edited Signature?" });
        QVERIFY(!child<QPushButton>(&dialog, "saveSignatureButton")->isEnabled());
        // Nothing was edited in the second signature, so going back must not ask again; the count
        // stays at 1.
        select(&dialog, 0);
        QCOMPARE(m_questions.size(), 1);
        // The way back loads the first signature from the store, so after No the editor must show
        // the old text and not the discarded one.
        QCOMPARE(editor(&dialog)->toHtml().contains("changed"), save);
        QCOMPARE(Manager::instance()->signature(first).html().contains("changed"), save);
    }

    // Saving on the way to another signature, or with the Save button, is refused: the edit
    // stays on screen under its own signature and is still asked about, and saves once allowed.
    void refusedSaveKeepsTheEdit_data()
    {
        QTest::addColumn<bool>("bySwitching");
        QTest::newRow("switching, Yes") << true;
        QTest::newRow("Save button, then switching") << false;
    }

    void refusedSaveKeepsTheEdit()
    {
        QFETCH(bool, bySwitching);
        const int first = addSignature(QStringLiteral("First"), QStringLiteral("<p>stored</p>"));
        addSignature(QStringLiteral("Second"));
        ManageSignaturesDialog dialog(nullptr);
        dialog.show();
        auto* view = child<QListView>(&dialog, "signaturesListView");
        edit(&dialog, QStringLiteral("<p>typed</p>"));
        {
            // The refusal lasts until the end of this block. The Save after it then works on the
            // text that is still in the editor.
            DbTest::Refusal refusal(QStringLiteral("BEFORE UPDATE ON signatures"));
            QVERIFY(refusal.armed());
            if (!bySwitching) {
                child<QPushButton>(&dialog, "saveSignatureButton")->click();
                QCOMPARE(m_questions, QStringList { "The signature First could not be saved." });
            }
            select(&dialog, 1);
            QCOMPARE(m_questions.last(), QStringLiteral("The signature First could not be saved."));
            // Switching brings the question and the refusal, which makes 2. In the other row the
            // Save button has already brought one refusal, which makes 3 and shows that the failed
            // save did not mark the text as saved.
            QCOMPARE(m_questions.size(), bySwitching ? 2 : 3);
            // The selection may return to the edited signature only once the event loop runs, so
            // the row is awaited.
            QTRY_COMPARE(view->currentIndex().row(), 0);
            QVERIFY(editor(&dialog)->toHtml().contains(QStringLiteral("typed")));
            QVERIFY(child<QPushButton>(&dialog, "saveSignatureButton")->isEnabled());
        }
        child<QPushButton>(&dialog, "saveSignatureButton")->click();
        QVERIFY(Manager::instance()->signature(first).html().contains(QStringLiteral("typed")));
    }

    void imageInsertedTwiceIsStoredOnce()
    {
        const int id = addSignature(QStringLiteral("Pictures"));
        const QStringList filesBefore = storedFiles();
        ManageSignaturesDialog dialog(nullptr);
        const QString missing = m_sources.filePath(QStringLiteral("missing.png"));
        // Four images: red.png twice as a file URL and once as a plain path, and one file that
        // does not exist. The two ways of writing the same path must be recognised as one picture.
        edit(&dialog, img(m_red) + "text" + img(m_red) + QStringLiteral("<img src=\"%1\">").arg(m_red) + img(missing));
        child<QPushButton>(&dialog, "saveSignatureButton")->click();

        const QList<SignatureImage> rows = Manager::instance()->signatureImagesList(id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().name(), QStringLiteral("red.png"));
        // Compared with the count before the save, so one new file means that the three references
        // share one copy.
        QCOMPARE(storedFiles().size(), filesBefore.size() + 1);
        // Stored encrypted; read back it is the source picture.
        QFile raw(getAttachmentAbsolutePath(rows.first().relativeFilePath()));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.readAll() != pngBytes(Qt::red));
        QCOMPARE(decrypted(rows.first().relativeFilePath()), pngBytes(Qt::red));

        const QString html = Manager::instance()->signature(id).html();
        // All three references to red.png now name the stored copy by its relative path, and the
        // check below shows that the source path is gone.
        QCOMPARE(html.count(QStringLiteral("src=\"%1\"").arg(rows.first().relativeFilePath())), 3);
        QVERIFY(!html.contains(m_red));
        // An image that cannot be copied keeps its source and gets no row.
        QVERIFY(html.contains(QUrl::fromLocalFile(missing).toString()));

        // Saving the unchanged content again copies nothing.
        emit editor(&dialog)->textChanged();
        child<QPushButton>(&dialog, "saveSignatureButton")->click();
        QCOMPARE(Manager::instance()->signatureImagesList(id).size(), 1);
        QCOMPARE(storedFiles().size(), filesBefore.size() + 1);
    }

    void removedImageLosesRowAndFile()
    {
        const int id = addSignature(QStringLiteral("Two pictures"));
        ManageSignaturesDialog dialog(nullptr);
        edit(&dialog, img(m_red) + img(m_blue));
        child<QPushButton>(&dialog, "saveSignatureButton")->click();
        // Taken before the blue picture is removed, so that the paths of both files are still
        // known for the checks at the end. Row 0 is the red picture and row 1 the blue one, in the
        // order of the document.
        const QList<SignatureImage> rows = Manager::instance()->signatureImagesList(id);
        QCOMPARE(rows.size(), 2);

        // The stored signature comes back with relative sources, and the blue one is taken out.
        select(&dialog, -1);
        select(&dialog, 0);
        QVERIFY(editor(&dialog)->inlineImages().contains(rows.at(0).relativeFilePath()));
        // Index 1 is the second image of the page. Removing it inside the loaded document leaves
        // the red image with the relative source it came back with; loading new HTML would not
        // test that.
        EditorTest::eval(editor(&dialog), QStringLiteral("var i = document.images[1]; i.parentNode.removeChild(i);"));
        emit editor(&dialog)->textChanged();
        child<QPushButton>(&dialog, "saveSignatureButton")->click();

        const QList<SignatureImage> kept = Manager::instance()->signatureImagesList(id);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().relativeFilePath(), rows.at(0).relativeFilePath());
        // The remaining picture keeps its row, path and file, so the second save neither copies it
        // again nor deletes it. For the removed one the file has to go together with the row.
        QVERIFY(QFile::exists(getAttachmentAbsolutePath(rows.at(0).relativeFilePath())));
        QVERIFY(!QFile::exists(getAttachmentAbsolutePath(rows.at(1).relativeFilePath())));
    }

    void sameSourceInTwoSignaturesIsCopiedForEach()
    {
        const int first = addSignature(QStringLiteral("First"));
        const int second = addSignature(QStringLiteral("Second"));
        ManageSignaturesDialog dialog(nullptr);
        edit(&dialog, img(m_red));
        child<QPushButton>(&dialog, "saveSignatureButton")->click();
        select(&dialog, 1);
        edit(&dialog, img(m_red));
        child<QPushButton>(&dialog, "saveSignatureButton")->click();
        const QList<SignatureImage> firstRows = Manager::instance()->signatureImagesList(first);
        const QList<SignatureImage> secondRows = Manager::instance()->signatureImagesList(second);
        QCOMPARE(firstRows.size(), 1);
        QCOMPARE(secondRows.size(), 1);
        // Each signature has a file of its own. With a shared one, taking the picture out of the
        // first signature would also remove it from the second.
        QVERIFY(firstRows.first().relativeFilePath() != secondRows.first().relativeFilePath());

        // Taking the picture out of the first signature leaves the second one's file alone.
        select(&dialog, 0);
        edit(&dialog, QStringLiteral("no picture"));
        child<QPushButton>(&dialog, "saveSignatureButton")->click();
        QVERIFY(Manager::instance()->signatureImagesList(first).isEmpty());
        QVERIFY(!QFile::exists(getAttachmentAbsolutePath(firstRows.first().relativeFilePath())));
        QCOMPARE(decrypted(secondRows.first().relativeFilePath()), pngBytes(Qt::red));
    }

    void storeRefusals_data()
    {
        // refused is the event and table the database is made to reject, action is the object name
        // of the button to press or "ok" for the button box, boxes are the expected texts in
        // order, and table is the one whose rows must not change.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("table");
        const QString removeQuestion = QStringLiteral("Delete selected Signature?");
        QTest::newRow("added") << "BEFORE INSERT ON signatures"
                               << "newSignatureButton" << QStringList { "The signature Work could not be added." }
                               << "signatures";
        QTest::newRow("renamed") << "BEFORE UPDATE ON signatures"
                                 << "renameSignatureButton"
                                 << QStringList { "The signature could not be renamed to Work." } << "signatures";
        QTest::newRow("removed") << "BEFORE DELETE ON signatures"
                                 << "deleteSignatureButton"
                                 << QStringList { removeQuestion, "The signature Mine could not be removed." }
                                 << "signatures";
        // The signature itself is removed here and only the update of the accounts is refused, so
        // the unchanged table to check is profile and not signatures.
        QTest::newRow("removed, accounts keep it")
            << "BEFORE UPDATE ON profile"
            << "deleteSignatureButton"
            << QStringList { removeQuestion,
                   "The signature was removed, but the accounts that used it still refer to it." }
            << "profile";
        QTest::newRow("saved") << "BEFORE UPDATE ON signatures"
                               << "saveSignatureButton" << QStringList { "The signature Mine could not be saved." }
                               << "signatures";
        QTest::newRow("saved by OK") << "BEFORE UPDATE ON signatures"
                                     << "ok" << QStringList { "The signature Mine could not be saved." }
                                     << "signatures";
        // The text is saved before the image row is refused, so the message reports a partial
        // success and only the image table is expected to be unchanged.
        QTest::newRow("image rows")
            << "BEFORE INSERT ON signature_images"
            << "saveSignatureButton"
            << QStringList { "The signature Mine was saved, but not every change to its images." }
            << "signature_images";
        // Both accounts fail in one pass and are named in a single box, not in one box each.
        QTest::newRow("defaults by OK")
            << "BEFORE UPDATE ON profile"
            << "ok" << QStringList { "The signatures chosen for one@example.org, two@example.org could not be saved." }
            << "profile";
    }

    // A change the store refuses is told with the database's reason, its rows stay as they were,
    // and OK keeps the dialog open with what was typed.
    void storeRefusals()
    {
        QFETCH(QString, refused);
        QFETCH(QString, action);
        QFETCH(QStringList, boxes);
        QFETCH(QString, table);
        const int id = addSignature(QStringLiteral("Mine"), QStringLiteral("<p>stored</p>"));
        Profile first = Manager::instance()->profile(m_fixture.profileId());
        // Makes the signature the default of the first account, so that removing it has a
        // reference to reset and thus an update of profile to refuse.
        first.setSignatureIdNewMessages(id);
        QVERIFY(Manager::instance()->editProfile(first));
        QStringList details;
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            m_questions << request.text;
            // The reason of the database comes in the informative text, apart from the main text,
            // so it is collected separately.
            details << request.informativeText;
            return QMessageBox::Yes;
        });
        // Answers the name prompt that adding and renaming open. The prompt's line edit is found
        // by type alone, and the name "Work" then appears in the expected messages.
        DialogSeam::setDialogResponder([](QDialog* dialog) {
            dialog->findChild<QLineEdit*>()->setText(QStringLiteral("Work"));
            return int(QDialog::Accepted);
        });
        ManageSignaturesDialog dialog(nullptr);
        dialog.show();
        // Marks the two actions that save the editor's content. The same flag tells at the end
        // whether the typed text must still be on screen.
        const bool typed = action == QLatin1String("ok") || action == QLatin1String("saveSignatureButton");
        if (typed) {
            // The picture is needed as well as the text: without a new image there would be no
            // insert into signature_images to refuse.
            edit(&dialog, img(m_red) + QStringLiteral("<p>typed</p>"));
        }
        // Armed after the preparation, because adding the signature and editing the account above
        // write to the same tables and would be refused themselves.
        DbTest::Refusal refusal(refused);
        QVERIFY(refusal.armed());
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table);
        const QStringList before = refusal.rows(sql);
        if (action == QLatin1String("ok")) {
            child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        } else {
            child<QPushButton>(&dialog, qPrintable(action))->click();
        }
        QCOMPARE(m_questions, boxes);
        // The last box is the one that reports the failure; when removing, the box before it is
        // just the question.
        QVERIFY2(details.last().contains(QStringLiteral("refused")), qPrintable(details.last()));
        QCOMPARE(refusal.rows(sql), before);
        // Holds for OK too: a refused save or default must not close the dialog, or the typed text
        // would be lost.
        QVERIFY(dialog.isVisible());
        QCOMPARE(editor(&dialog)->toHtml().contains(QStringLiteral("typed")), typed);
    }
};

QTEST_MAIN(TestManageSignaturesDialog)
#include "tst_managesignaturesdialog.moc"
