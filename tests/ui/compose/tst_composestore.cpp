/*
 * Tests what saving a message leaves behind in the database and in the stored-file tree, when it
 * succeeds and when it is refused or fails. A ComposeStore plays the part of one compose window:
 * the test tells it what was loaded, hands it content and recipients, and reads the result back
 * through Manager and from disk. saveMail returns the message's id, or 0 when nothing was stored.
 * The slots share one database and file tree, so files are compared with a list taken in the same
 * slot. Destroying a store stands for closing its window.
 */
#include "composefixture.h"
#include "filesizelimit.h"
#include "testfiles.h"
#include "ui/common/common.h"
#include "ui/compose/composestore.h"

#include <QTemporaryDir>
#include <QtTest>

// Storing drafts and outbox messages without the window, on the real engine facade over an
// encrypted database and stored-file tree.
class TestComposeStore : public QObject
{
    Q_OBJECT

private:
    ComposeFixture m_fixture;
    QTemporaryDir m_dir;

    static QStringList storedFiles() { return filesUnder(filesDirPath()); }
    // The stores run on the window's own connection here, as the store writer runs them on its own.
    static DbManager& db() { return Manager::instance()->connection(); }

    // Writes a file in the test's own directory, like one the user would pick, and returns its
    // path. A failed or short write gives an empty path. Using a name twice overwrites the earlier
    // file.
    QString plainFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() ? path : QString();
    }

    // sources repeats the src values of the images in html. The caller has to keep the two in
    // step, since nothing here reads them out of the body.
    ComposeStore::Content content(const QString& html, const QStringList& sources) const
    {
        ComposeStore::Content content;
        content.profileId = m_fixture.profileId();
        content.from = QStringLiteral("one@example.org");
        content.subject = QStringLiteral("subject");
        content.html = html;
        content.plainText = QStringLiteral("text");
        content.imageSources = sources;
        return content;
    }

    static Receivers::Entries to(const QStringList& entries)
    {
        Receivers::Entries result;
        for (const QString& entry : entries) {
            result << Receivers::Entry { entry, Address::To };
        }
        return result;
    }

    static QStringList addressRows(int emailId)
    {
        QStringList rows;
        for (const Address& address : Manager::instance()->addressesList(emailId)) {
            rows << QStringLiteral("%1|%2|%3").arg(address.address(), address.alias()).arg(address.type());
        }
        rows.sort();
        return rows;
    }

    // The size of the largest of the database's files.
    static qint64 largestDatabaseFile()
    {
        // QFileInfo gives size 0 for a missing file, so a -wal or -journal that does not exist
        // drops out of the maximum. They count because a limit on file size would stop SQLite from
        // writing them too.
        qint64 size = 0;
        for (const char* tail : { "", "-wal", "-journal" }) {
            size = qMax(size, QFileInfo(DbTest::databasePath() + QLatin1String(tail)).size());
        }
        return size;
    }

    static int rowCount(int emailId, Attachment::AttachmentType type)
    {
        return Manager::instance()->attachmentsList(emailId, type).size();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_fixture.start("store password"));
    }

    void cleanupTestCase() { m_fixture.stop(); }

    // A new draft, reopened and saved again in place: one row, stored attachments kept as they
    // are, the body's images copied anew with the old copies gone, recipients not doubled.
    void draftRoundTrip()
    {
        const QByteArray picture = pngBytes(Qt::red, 8);
        const QString inserted = plainFile(QStringLiteral("inserted.png"), picture);
        const QString storedImage = ComposeFixture::storeFile(pngBytes(Qt::blue, 8));
        QVERIFY(!inserted.isEmpty() && !storedImage.isEmpty());
        const QString insertedUrl = QUrl::fromLocalFile(inserted).toString();
        // One image comes from the user's disk by file URL, the other is already in the stored
        // tree and named as storeFile returned it. Both have to end up as inline copies belonging
        // to this message.
        ComposeStore::Content first = content(
            QStringLiteral("<p>hi<img src=\"%1\"><img src=\"%2\"></p>").arg(insertedUrl, storedImage),
            { insertedUrl, storedImage });
        // The last two fields tell where an item comes from: false and 0 for a file on disk, true
        // and the row's id for an attachment already stored, as for the reopened draft below.
        first.attachments << ComposeStore::Item { QStringLiteral("a.txt"), plainFile("a.txt", "aaa"), false, 0 }
                          << ComposeStore::Item { QStringLiteral("b.txt"), plainFile("b.txt", "bbb"), false, 0 };
        Receivers::Entries receivers = to({ QStringLiteral("Ann <ann@x.org>"), QStringLiteral("bob@x.org") });
        // Bob is both To and Cc. These are two rows, not a duplicate, and saving again must still
        // leave three in all.
        receivers << Receivers::Entry { QStringLiteral("bob@x.org"), Address::Cc };

        ComposeStore store;
        const int id = store.saveMail(db(), first, Drafts, receivers);
        QVERIFY(id > 0);
        const Email draft = Manager::instance()->email(id);
        QCOMPARE(draft.type(), Drafts);
        QVERIFY(draft.isRead());
        QVERIFY(!draft.messageId().isEmpty());
        QCOMPARE(addressRows(id), QStringList({ "ann@x.org|Ann|0", "bob@x.org||0", "bob@x.org||1" }));
        const QList<Attachment> images = Manager::instance()->attachmentsList(id, Attachment::Inline);
        QCOMPARE(images.size(), 2);
        for (const Attachment& image : images) {
            QVERIFY2(draft.emailHtml().contains(QStringLiteral("src=\"%1\"").arg(image.relativeFilePath())),
                qPrintable(draft.emailHtml()));
            const QByteArray onDisk = readFile(getAttachmentAbsolutePath(image.relativeFilePath()));
            // The stored copy must not hold the picture in the clear: neither its bytes nor IHDR,
            // the name of the chunk that opens a PNG, may appear in it.
            QVERIFY(!onDisk.isEmpty() && !onDisk.contains(picture) && !onDisk.contains("IHDR"));
        }
        QVERIFY(!draft.emailHtml().contains(insertedUrl));
        QCOMPARE(images.first().name() == QLatin1String("inserted.png")
                || images.last().name() == QLatin1String("inserted.png"),
            true);

        // Reopened: "a.txt" stays listed, "b.txt" was taken off the list.
        const QList<Attachment> files = Manager::instance()->attachmentsList(id, Attachment::Regular);
        QCOMPARE(files.size(), 2);
        const Attachment kept = files.at(files.at(0).name() == QLatin1String("a.txt") ? 0 : 1);
        const Attachment dropped = files.at(files.at(0).name() == QLatin1String("a.txt") ? 1 : 0);
        ComposeStore reopened;
        // With the second argument true the store edits the draft itself, so the save returns the
        // same id and keeps the Message-ID; with false it makes a new message. The third argument
        // marks an answer.
        reopened.setLoaded(draft, true, false);
        reopened.setOldAttachments(files);
        reopened.setQuotedSources({ images.at(0).relativeFilePath(), images.at(1).relativeFilePath() });
        ComposeStore::Content second = content(draft.emailHtml(),
            { images.at(0).relativeFilePath(), images.at(1).relativeFilePath() });
        // Only a.txt is listed again, with its path in the stored tree and its row id. Leaving
        // b.txt out is what removes it: its row and its file must be gone after the save.
        second.attachments << ComposeStore::Item { kept.name(),
            getAttachmentAbsolutePath(kept.relativeFilePath()), true, kept.id() };
        const QStringList before = storedFiles();
        QCOMPARE(reopened.saveMail(db(), second, Drafts, receivers), id);
        const Email again = Manager::instance()->email(id);
        QCOMPARE(again.messageId(), draft.messageId());
        QCOMPARE(addressRows(id).size(), 3);
        const QList<Attachment> filesAfter = Manager::instance()->attachmentsList(id, Attachment::Regular);
        QCOMPARE(filesAfter.size(), 1);
        QCOMPARE(filesAfter.first().id(), kept.id());
        QVERIFY(!QFileInfo::exists(getAttachmentAbsolutePath(dropped.relativeFilePath())));
        const QList<Attachment> imagesAfter = Manager::instance()->attachmentsList(id, Attachment::Inline);
        QCOMPARE(imagesAfter.size(), 2);
        // One less, not three: b.txt is gone, while the two old image copies have been replaced by
        // two new ones.
        QCOMPARE(storedFiles().size(), before.size() - 1);
        for (const Attachment& image : images) {
            QVERIFY(!QFileInfo::exists(getAttachmentAbsolutePath(image.relativeFilePath())));
        }

        // Sent from the reopened draft in place: every listed attachment copied anew.
        ComposeStore sending;
        sending.setLoaded(again, true, false);
        sending.setOldAttachments(filesAfter);
        ComposeStore::Content third = content(QStringLiteral("<p>bye</p>"), {});
        third.attachments = second.attachments;
        QCOMPARE(sending.saveMail(db(), third, Outbox, receivers), id);
        const QList<Attachment> sent = Manager::instance()->attachmentsList(id, Attachment::Regular);
        QCOMPARE(sent.size(), 1);
        // A draft saved again keeps the attachment's row, as checked above. For the outbox the
        // same item must become a new row with a new file, and the old file must be gone.
        QVERIFY(sent.first().id() != kept.id());
        QVERIFY(!QFileInfo::exists(getAttachmentAbsolutePath(kept.relativeFilePath())));
        QCOMPARE(Manager::instance()->email(id).type(), Outbox);
        QVERIFY(Manager::instance()->removeEmails({ Manager::instance()->email(id) }));
    }

    // A draft keeps whatever was typed, in the order typed: entries without an address (a name,
    // an address half typed, one the client cannot send to) and an empty subject and text. Sent,
    // the same letter is refused, naming the entry, and the draft stays as it was.
    void draftKeepsWhatWasTyped()
    {
        ComposeStore::Content letter = content(QString(), {});
        letter.subject.clear();
        letter.plainText.clear();
        const Receivers::Entries typed { { QStringLiteral("bob"), Address::To },
            { QStringLiteral("Ann <ann@x.org>"), Address::To }, { QStringLiteral("jörg@bücher.example"), Address::Cc },
            { QStringLiteral("bob@exa"), Address::To }, { QStringLiteral("c@x.org"), Address::Bcc } };
        // addressRows() would not do, as it sorts: here the order of the rows is part of what is
        // tested.
        const auto rows = [](int id) {
            QStringList list;
            for (const Address& row : Manager::instance()->addressesList(id)) {
                list << QStringLiteral("%1|%2|%3").arg(row.address(), row.alias()).arg(row.type());
            }
            return list;
        };
        // Text that gives no usable address goes into the alias with the address left empty, so
        // "|bob|0" keeps the word without posing as a recipient that can be sent to.
        const QStringList expected { "|bob|0", "ann@x.org|Ann|0", "|bob@exa|0", "|jörg@bücher.example|1",
            "c@x.org||2" };
        ComposeStore store;
        const int id = store.saveMail(db(), letter, Drafts, typed);
        QVERIFY(id > 0);
        QCOMPARE(rows(id), expected);
        QVERIFY(Manager::instance()->email(id).subject().isEmpty());

        ComposeStore reopened;
        reopened.setLoaded(Manager::instance()->email(id), true, false);
        // The letter that was accepted as a draft is refused for the outbox. The row's type and
        // addresses are read again below, since a refusal must leave no half-made change in them.
        QCOMPARE(reopened.saveMail(db(), letter, Outbox, typed), 0);
        QVERIFY2(reopened.failure().contains(QLatin1String("\"bob\"")), qPrintable(reopened.failure()));
        QCOMPARE(Manager::instance()->email(id).type(), Drafts);
        QCOMPARE(rows(id), expected);
        reopened.unlockLoaded(db());
        QVERIFY(Manager::instance()->removeEmails({ Manager::instance()->email(id) }));
    }

    // An attached file gone by the time the letter is stored costs only itself: a draft keeps
    // everything else and the attachment's row without a file, and names it; a message to be sent
    // is refused, naming it, and nothing of it is stored.
    void unreadAttachmentCostsOnlyItself()
    {
        ComposeStore::Content letter = content(QStringLiteral("<p>text</p>"), {});
        // gone.txt is never written; only its path is made up, which looks to the store like a
        // file deleted after it was attached.
        letter.attachments << ComposeStore::Item { QStringLiteral("kept.txt"), plainFile("kept.txt", "kept"), false, 0 }
                           << ComposeStore::Item { QStringLiteral("gone.txt"), m_dir.filePath("gone.txt"), false, 0 };
        const QStringList filesBefore = storedFiles();
        ComposeStore store;
        QCOMPARE(store.saveMail(db(), letter, Outbox, to({ QStringLiteral("a@x.org") })), 0);
        QVERIFY2(store.failure().contains(QLatin1String("\"gone.txt\"")), qPrintable(store.failure()));
        // kept.txt could be read, so its copy may already have been made when the other file
        // failed; it must not remain.
        QCOMPARE(storedFiles(), filesBefore);

        const int id = store.saveMail(db(), letter, Drafts, to({ QStringLiteral("a@x.org") }));
        QVERIFY(id > 0);
        // The draft is saved although a file was missing, so the id alone would hide the loss.
        // unreadAttachments() is how the caller learns of it.
        QCOMPARE(store.unreadAttachments(), QStringList { QStringLiteral("gone.txt") });
        QStringList files;
        for (const Attachment& row : Manager::instance()->attachmentsList(id, Attachment::Regular)) {
            files << row.name() + (QFileInfo::exists(getAttachmentAbsolutePath(row.relativeFilePath()))
                    ? QStringLiteral(": file") : QStringLiteral(": no file"));
        }
        files.sort();
        QCOMPARE(files, QStringList({ "gone.txt: no file", "kept.txt: file" }));
        // One more file for two more rows: the row of gone.txt has no file behind it.
        QCOMPARE(storedFiles().size(), filesBefore.size() + 1);
        QVERIFY(Manager::instance()->removeEmails({ Manager::instance()->email(id) }));
    }

    // Images a quoted body names are copied only when they are stored files of ours; an image
    // put in by the user in this window is copied whatever its place.
    void quotedLocalFilesNotAttached()
    {
        const QString secret = plainFile(QStringLiteral("secret.png"), pngBytes(Qt::green));
        const QString inserted = plainFile(QStringLiteral("mine.png"), pngBytes(Qt::yellow));
        const QString stored = ComposeFixture::storeFile(pngBytes(Qt::blue));
        // A path relative to the stored files that climbs out of them. A key file is really
        // created below, so the source is left out because of where it points, not for want of a
        // file.
        const QString keystore = QStringLiteral("../../keys/one.kst");
        QVERIFY(QDir().mkpath(keyStoreDirPath()));
        QFile key(keyStoreDirPath() + QStringLiteral("one.kst"));
        QVERIFY(key.open(QIODevice::WriteOnly) && key.write("<keystore/>") > 0);
        key.close();
        const QString secretUrl = QUrl::fromLocalFile(secret).toString();
        const QString insertedUrl = QUrl::fromLocalFile(inserted).toString();
        const QStringList sources { keystore, secretUrl, stored, insertedUrl };
        QString html;
        for (const QString& source : sources) {
            html += QStringLiteral("<img src=\"%1\">").arg(source);
        }
        ComposeStore store;
        // insertedUrl is not in this list, and that is what marks it as put in by the user.
        // secretUrl lies in the same directory, so the place of the file does not decide between
        // the two.
        store.setQuotedSources({ keystore, secretUrl, stored });
        const int id = store.saveMail(db(), content(html, sources), Outbox, to({ QStringLiteral("a@x.org") }));
        QVERIFY(id > 0);
        QStringList names;
        for (const Attachment& image : Manager::instance()->attachmentsList(id)) {
            names << image.name();
        }
        names.sort();
        // Of the four sources two are copied: the user's own image and the stored file that the
        // quoted body names. Both lists are sorted because the order of the rows is not what is
        // tested.
        QStringList expected { QStringLiteral("mine.png"), QFileInfo(stored).fileName() };
        expected.sort();
        QCOMPARE(names, expected);
        const QString body = Manager::instance()->email(id).emailHtml();
        // A source that was not copied stays in the body word for word, while a copied one is
        // rewritten to name the new file.
        QVERIFY(body.contains(keystore) && body.contains(secretUrl) && !body.contains(insertedUrl));
    }

    // A store that fails half-way leaves no row and no file; the retry stores exactly one.
    void failedStoreTakenBack()
    {
        const QString picture = plainFile(QStringLiteral("p.png"), pngBytes(Qt::red));
        const QString url = QUrl::fromLocalFile(picture).toString();
        ComposeStore::Content message = content(QStringLiteral("<img src=\"%1\">").arg(url), { url });
        message.attachments << ComposeStore::Item { QStringLiteral("f.txt"), plainFile("f.txt", "f"), false, 0 };
        const int before = Manager::instance()->emailsCount(m_fixture.profileId(), Outbox, QString());
        const QStringList filesBefore = storedFiles();
        ComposeStore store;
        // One good address does not help: a single entry without an address refuses the whole
        // message, and no copy of its image or file may stay. createMessage below has to refuse in
        // the same way.
        QCOMPARE(store.saveMail(db(), message, Outbox, to({ QStringLiteral("a@x.org"), QStringLiteral("no address") })),
            0);
        QVERIFY2(store.failure().contains(QLatin1String("\"no address\"")), qPrintable(store.failure()));
        QCOMPARE(store.createMessage(db(), message, to({ QStringLiteral("no address") })), 0);
        QVERIFY2(store.failure().contains(QLatin1String("\"no address\"")), qPrintable(store.failure()));
        QCOMPARE(Manager::instance()->emailsCount(m_fixture.profileId(), Outbox, QString()), before);
        QCOMPARE(storedFiles(), filesBefore);
        // The store object and the content are those of the refused attempts; only the recipients
        // differ. A refusal must therefore leave nothing in the store that spoils a retry.
        const int id = store.saveMail(db(), message, Outbox, to({ QStringLiteral("a@x.org") }));
        QVERIFY(id > 0);
        QCOMPARE(Manager::instance()->emailsCount(m_fixture.profileId(), Outbox, QString()), before + 1);
        // Two more files, the image and f.txt. discard then has to take both away again, along
        // with the message.
        QCOMPARE(storedFiles().size(), filesBefore.size() + 2);
        QVERIFY(store.discard(db(), id));
        QCOMPARE(storedFiles(), filesBefore);
    }

    // A draft saved again in place that fails at any step, or whose further step fails, or whose
    // image cannot be copied anew on a full disk, is left exactly as it was: row, body, address and
    // attachment rows, and every stored file.
    void failedInPlaceSaveKeepsTheDraft_data()
    {
        // Each row makes the save fail in one way: a trigger makes SQLite refuse one kind of
        // statement, stepFails lets the step passed to saveMail return false, and full sets a
        // limit on file size. An empty trigger means that none is created.
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("stepFails");
        QTest::addColumn<bool>("full");
        QTest::newRow("row update refused")
            << "CREATE TRIGGER refuse BEFORE UPDATE ON email BEGIN SELECT RAISE(ABORT, 'refused'); END" << false
            << false;
        QTest::newRow("address refused")
            << "CREATE TRIGGER refuse BEFORE INSERT ON address BEGIN SELECT RAISE(ABORT, 'refused'); END" << false
            << false;
        QTest::newRow("image row refused") << "CREATE TRIGGER refuse BEFORE INSERT ON attachment WHEN NEW.type = 0 "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"
                                           << false << false;
        // Fires for new.txt, the one regular attachment that is added; kept.txt keeps its row and
        // does not set it off.
        QTest::newRow("file row refused") << "CREATE TRIGGER refuse BEFORE INSERT ON attachment WHEN NEW.type = 1 "
                                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"
                                          << false << false;
        QTest::newRow("old row removal refused")
            << "CREATE TRIGGER refuse BEFORE DELETE ON attachment BEGIN SELECT RAISE(ABORT, 'refused'); END" << false
            << false;
        QTest::newRow("further step fails") << "" << true << false;
        QTest::newRow("image not copied, disk full") << "" << false << true;
    }
    void failedInPlaceSaveKeepsTheDraft()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, stepFails);
        QFETCH(bool, full);
        // The full disk is a limit on the size a file may grow to: above the database's files, below
        // the image, which is then the one file that cannot be written.
        const qint64 imageSize = largestDatabaseFile() + 4 * 1024 * 1024;
        // In the full case the bytes are no picture at all. Only their number counts, and the
        // first save is expected to copy them as they are.
        const QString picture
            = plainFile(QStringLiteral("d.png"), full ? QByteArray(int(imageSize), 'p') : pngBytes(Qt::red, 8));
        const QString url = QUrl::fromLocalFile(picture).toString();
        ComposeStore::Content first = content(QStringLiteral("<p>old<img src=\"%1\"></p>").arg(url), { url });
        first.subject = QStringLiteral("old subject");
        first.attachments << ComposeStore::Item { QStringLiteral("kept.txt"), plainFile("kept.txt", "k"), false, 0 }
                          << ComposeStore::Item { QStringLiteral("gone.txt"), plainFile("gone.txt", "g"), false, 0 };
        const Receivers::Entries receivers = to({ QStringLiteral("ann@x.org") });
        ComposeStore store;
        const int id = store.saveMail(db(), first, Drafts, receivers);
        QVERIFY(id > 0);
        const Email draft = Manager::instance()->email(id);
        const QList<Attachment> rows = Manager::instance()->attachmentsList(id);
        // Collects what the save may touch in one list of strings: the message's texts, its
        // addresses, its attachment rows and the paths of the stored files. It reads everything
        // anew at each call, because an Email fetched earlier would not show a later change.
        // Attachment ids are included so that a row deleted and inserted again counts as a
        // difference.
        const auto snapshot = [id] {
            const Email row = Manager::instance()->email(id);
            QStringList state { row.subject(), row.emailHtml(), row.emailText(), addressRows(id).join(',') };
            for (const Attachment& attachment : Manager::instance()->attachmentsList(id)) {
                state << QStringLiteral("%1|%2|%3|%4")
                             .arg(attachment.id())
                             .arg(attachment.relativeFilePath(), attachment.name())
                             .arg(attachment.type());
            }
            return state + storedFiles();
        };
        const QStringList before = snapshot();

        // Reopened: the subject, body and recipients change, an image and a file are added,
        // "gone.txt" is taken off the list.
        QList<Attachment> files;
        QStringList images;
        for (const Attachment& row : rows) {
            if (row.type() == Attachment::Regular) {
                files << row;
            } else {
                images << row.relativeFilePath();
            }
        }
        const Attachment kept = files.at(files.at(0).name() == QLatin1String("kept.txt") ? 0 : 1);
        ComposeStore reopened;
        reopened.setLoaded(draft, true, false);
        reopened.setOldAttachments(files);
        reopened.setQuotedSources(images);
        const QString added = plainFile(QStringLiteral("e.png"), pngBytes(Qt::green, 8));
        const QString addedUrl = QUrl::fromLocalFile(added).toString();
        // The loaded body still names the old image, so its source has to be listed together with
        // the new one.
        ComposeStore::Content second = content(draft.emailHtml() + QStringLiteral("<img src=\"%1\">").arg(addedUrl),
            images + QStringList { addedUrl });
        second.subject = QStringLiteral("new subject");
        second.attachments << ComposeStore::Item { kept.name(), getAttachmentAbsolutePath(kept.relativeFilePath()),
            true, kept.id() } << ComposeStore::Item { QStringLiteral("new.txt"), plainFile("new.txt", "n"), false, 0 };

        // A trigger belongs to the database, not to the connection that creates it, so one made
        // here also refuses statements on the store's connection. exec() gives back an error text,
        // empty on success.
        DbTest::Connection other(DbTest::databasePath(), QStringLiteral("store password"));
        QVERIFY(other.opened());
        if (!trigger.isEmpty()) {
            QCOMPARE(other.exec({ trigger }), QString());
        }
        // Measured again because the first save may have made the database grow. If its largest
        // file had 1 MB at first, the image has 5 MB; grown to 2 MB since, it gives a limit of 4
        // MB, which leaves room for the database but not for the image.
        const qint64 limit = largestDatabaseFile() + 2 * 1024 * 1024;
        QVERIFY(limit < imageSize);
        int saved = 0;
        {
            // The limit ends with this block. Left in place, it would also stop the image from
            // being copied in the retry below.
            std::unique_ptr<FileSizeLimit> disk(full ? new FileSizeLimit(rlim_t(limit)) : nullptr);
            // The last argument is a further step run as part of the save. When it returns false,
            // the whole save has to be undone and 0 returned.
            saved = reopened.saveMail(
                db(), second, Drafts, to({ QStringLiteral("bob@x.org") }), [stepFails](DbManager&, int) { return !stepFails; });
        }
        if (!trigger.isEmpty()) {
            QCOMPARE(other.exec({ QStringLiteral("DROP TRIGGER refuse") }), QString());
        }
        QCOMPARE(saved, 0);
        QCOMPARE(snapshot(), before);
        // The user is told which image, and that nothing changed; a refusal is the database's to tell.
        QCOMPARE(reopened.failure().contains(QLatin1String("\"d.png\"")), full);
        QCOMPARE(reopened.failure().contains(QLatin1String("Nothing was changed")), full);

        // The same store succeeds once nothing refuses it.
        QCOMPARE(reopened.saveMail(db(), second, Drafts, to({ QStringLiteral("bob@x.org") })), id);
        // The retry above returned the draft's own id, so the failed attempt did not make the
        // store forget which message it edits. Two regular rows are kept.txt and new.txt; two
        // inline ones are the old image and e.png.
        QCOMPARE(Manager::instance()->email(id).subject(), QStringLiteral("new subject"));
        QCOMPARE(rowCount(id, Attachment::Regular), 2);
        QCOMPARE(rowCount(id, Attachment::Inline), 2);
        QVERIFY(Manager::instance()->removeEmails({ Manager::instance()->email(id) }));
    }

    // A draft saved again in place while another window still copies from its files (a forward of
    // it, or the draft opened a second time): that window's message gets every image and attachment
    // whole, and once it has stored or closed, no file is left that no row names.
    void otherWindowKeepsWhatItCopiesFrom_data()
    {
        QTest::addColumn<bool>("otherStores");
        QTest::addColumn<bool>("dropsFile"); // the draft's window takes "b.txt" off its list
        QTest::newRow("the other window stores after") << true << true;
        QTest::newRow("the other window stores after, files kept") << true << false;
        QTest::newRow("the other window closes without storing") << false << true;
    }
    void otherWindowKeepsWhatItCopiesFrom()
    {
        QFETCH(bool, otherStores);
        QFETCH(bool, dropsFile);
        const QStringList filesBefore = storedFiles();
        const QString url = QUrl::fromLocalFile(plainFile(QStringLiteral("w.png"), pngBytes(Qt::red, 8))).toString();
        ComposeStore::Content first = content(QStringLiteral("<p><img src=\"%1\"></p>").arg(url), { url });
        first.attachments << ComposeStore::Item { QStringLiteral("a.txt"), plainFile("a.txt", "aaa"), false, 0 }
                          << ComposeStore::Item { QStringLiteral("b.txt"), plainFile("b.txt", "bbb"), false, 0 };
        ComposeStore store;
        const int id = store.saveMail(db(), first, Drafts, to({ QStringLiteral("ann@x.org") }));
        QVERIFY(id > 0);
        const Email draft = Manager::instance()->email(id);
        QList<Attachment> files;
        QStringList images;
        // The content of each file by attachment name, read before anything is saved again,
        // because the files themselves may be gone by the time the copies are compared.
        QHash<QString, QByteArray> bytes;
        for (const Attachment& row : Manager::instance()->attachmentsList(id)) {
            bytes.insert(row.name(), readFile(getAttachmentAbsolutePath(row.relativeFilePath())));
            if (row.type() == Attachment::Regular) {
                files << row;
            } else {
                images << row.relativeFilePath();
            }
        }
        QCOMPARE(bytes.size(), 3);

        int forwarded = 0;
        {
            // Both windows filled from the draft as the compose window fills them.
            ComposeStore forward;
            // The forward comes from the same draft, but with the second argument false it makes a
            // message of its own. It is filled before the draft is saved, while the files it will
            // copy from are still named by rows.
            forward.setLoaded(draft, false, false);
            forward.setQuotedSources(images);
            forward.setOldAttachments(files);
            ComposeStore::Content other = content(draft.emailHtml(), images);
            ComposeStore reopened;
            reopened.setLoaded(draft, true, false);
            reopened.setQuotedSources(images);
            reopened.setOldAttachments(files);
            ComposeStore::Content again = content(draft.emailHtml(), images);
            for (const Attachment& file : files) {
                const ComposeStore::Item item { file.name(), getAttachmentAbsolutePath(file.relativeFilePath()), true,
                    file.id() };
                other.attachments << item;
                // When dropsFile is set, the draft gives up b.txt while the forward still lists it
                // and needs its content.
                if (!dropsFile || file.name() == QLatin1String("a.txt")) {
                    again.attachments << item;
                }
            }
            // The draft's own window saves in place, its image copied anew.
            QCOMPARE(reopened.saveMail(db(), again, Drafts, to({ QStringLiteral("ann@x.org") })), id);
            QCOMPARE(rowCount(id, Attachment::Regular), dropsFile ? 1 : 2);
            QCOMPARE(rowCount(id, Attachment::Inline), 1);

            if (otherStores) {
                // By now no row of the draft names the old image copy any more, and b.txt may have
                // lost its row too. The forward must still find both files on disk.
                forwarded = forward.saveMail(db(), other, Outbox, to({ QStringLiteral("bob@x.org") }));
                QVERIFY(forwarded > 0);
                QStringList names;
                for (const Attachment& row : Manager::instance()->attachmentsList(forwarded)) {
                    // The image's row is gone with its name: the copy is named by its file.
                    const QString name = row.type() == Attachment::Inline ? QStringLiteral("w.png") : row.name();
                    names << name;
                    QCOMPARE(readFile(getAttachmentAbsolutePath(row.relativeFilePath())), bytes.value(name));
                    if (row.type() == Attachment::Inline) {
                        QVERIFY(Manager::instance()->email(forwarded).emailHtml().contains(
                            QStringLiteral("src=\"%1\"").arg(row.relativeFilePath())));
                    }
                }
                names.sort();
                QCOMPARE(names, QStringList({ "a.txt", "b.txt", "w.png" }));
            }
        }
        // Both stores are destroyed by now, so files held back for them must be gone. What may
        // remain is what was there before plus one file for each row of the two messages.
        // forwarded is still 0 when the other window stored nothing, and then adds none.
        QStringList named = filesBefore;
        for (int message : { id, forwarded }) {
            for (const Attachment& row : Manager::instance()->attachmentsList(message)) {
                named << getAttachmentAbsolutePath(row.relativeFilePath());
            }
        }
        named.sort();
        QCOMPARE(storedFiles(), named);
        QVERIFY(Manager::instance()->removeEmails({ Manager::instance()->email(id) }));
    }

    // What became of the message a window was filled from while the window was open: deleted
    // permanently from the main window (the row marked, or already cleaned away with its files),
    // sent or being sent by the sender. Saving again stores the window's content as a new draft
    // with every attachment and image whole, leaves a sent message as it went out, and leaves no
    // file that no row names once the window let go.
    void storedAnewWhenTheMessageIsGone_data()
    {
        QTest::addColumn<bool>("reopened"); // else a forward of it
        QTest::addColumn<QString>("fate");
        QTest::newRow("draft deleted permanently") << true << "deleted";
        QTest::newRow("draft deleted permanently, cleaned away") << true << "cleaned";
        QTest::newRow("outbox message sent meanwhile") << true << "sent";
        QTest::newRow("outbox message being sent") << true << "sending";
        QTest::newRow("forwarded message deleted permanently") << false << "deleted";
        QTest::newRow("forwarded message deleted permanently, cleaned away") << false << "cleaned";
    }
    void storedAnewWhenTheMessageIsGone()
    {
        QFETCH(bool, reopened);
        QFETCH(QString, fate);
        const QStringList filesBefore = storedFiles();
        const bool outbox = fate == QLatin1String("sent") || fate == QLatin1String("sending");
        const QString url = QUrl::fromLocalFile(plainFile(QStringLiteral("g.png"), pngBytes(Qt::red, 8))).toString();
        ComposeStore::Content first = content(QStringLiteral("<p>first<img src=\"%1\"></p>").arg(url), { url });
        first.subject = QStringLiteral("as first stored");
        first.attachments << ComposeStore::Item { QStringLiteral("a.txt"), plainFile("a.txt", "aaa"), false, 0 };
        int id = 0;
        {
            // The block ends the store that made the message, so it cannot hold on to a file or a
            // lock that would blur what the store under test does.
            ComposeStore store;
            id = store.saveMail(db(), first, outbox ? Outbox : Drafts, to({ QStringLiteral("ann@x.org") }));
        }
        QVERIFY(id > 0);
        const Email loaded = Manager::instance()->email(id);
        QList<Attachment> files;
        QStringList images;
        QHash<QString, QByteArray> bytes;
        for (const Attachment& row : Manager::instance()->attachmentsList(id)) {
            // Keyed as "image", since the copy made later need not keep the name of this row.
            bytes.insert(row.type() == Attachment::Inline ? QStringLiteral("image") : row.name(),
                readFile(getAttachmentAbsolutePath(row.relativeFilePath())));
            if (row.type() == Attachment::Regular) {
                files << row;
            } else {
                images << row.relativeFilePath();
            }
        }
        QCOMPARE(bytes.size(), 2);
        const QStringList loadedFiles = storedFiles();
        bool taken = false;
        if (outbox) {
            // The sender has it before the window opens it.
            QVERIFY(Manager::instance()->takeEmailLock(id, &taken) && taken);
        }

        int stored = 0;
        {
            // Filled as the compose window fills itself from the stored message.
            ComposeStore store;
            store.setLoaded(loaded, reopened, false);
            store.setQuotedSources(images);
            store.setOldAttachments(files);
            // For an outbox message the lock was taken above on the sender's behalf, so the window
            // must not get it. Nobody holds a draft's lock, so there the call has to succeed.
            QCOMPARE(store.lockLoaded(db()), !outbox);
            ComposeStore::Content edited = content(loaded.emailHtml() + QStringLiteral("<p>typed</p>"), images);
            edited.subject = QStringLiteral("typed while open");
            edited.attachments << ComposeStore::Item { files.first().name(),
                getAttachmentAbsolutePath(files.first().relativeFilePath()), true, files.first().id() };

            if (fate == QLatin1String("deleted")) {
                // The main window's delete: the row marked, then its files.
                DbTest::Connection other(DbTest::databasePath(), QStringLiteral("store password"));
                // The row is marked on another connection and the store is not told, so saving has
                // to look at the row again and not rely on what was loaded.
                QVERIFY(other.opened());
                QCOMPARE(
                    other.exec({ QStringLiteral("UPDATE email SET is_completely_removed = 1 WHERE id = %1").arg(id) }),
                    QString());
                // The stored files are asked to go while the window still needs them. The contents
                // compared below show that they must stay readable until it has stored.
                deleteAttachmentFilesOfEmail(id);
            } else if (fate == QLatin1String("cleaned")) {
                // The same through the engine, whose cleaner then removes the row and its files.
                QVERIFY(Manager::instance()->removeEmail(id));
                deleteAttachmentFilesOfEmail(id);
                // The cleaner works in its own time, so the test waits up to 20 seconds for the
                // row to vanish and only then saves; otherwise this case might test the same state
                // as "deleted".
                QTRY_VERIFY_WITH_TIMEOUT(!Manager::instance()->email(id).isValid(), 20000);
            } else if (fate == QLatin1String("sent")) {
                // What the sender leaves behind when it is done: type Sent and no lock. For
                // "sending" none of the branches runs, and the lock taken above is still held
                // during the save.
                Email sent = Manager::instance()->email(id);
                sent.setType(Sent);
                sent.setLocked(false);
                QVERIFY(Manager::instance()->editEmail(sent));
            }
            stored = store.saveMail(db(), edited, Drafts, to({ QStringLiteral("bob@x.org") }));
            QVERIFY(stored > 0);
            // A new id is required even where reopened is true, because the loaded message is gone
            // or belongs to the sender and must not be written to.
            QVERIFY(stored != id);
        }
        const Email draft = Manager::instance()->email(stored);
        QCOMPARE(draft.type(), Drafts);
        QVERIFY(!draft.isCompletelyRemoved());
        QCOMPARE(draft.subject(), QStringLiteral("typed while open"));
        // A Message-ID has to be unique, so the new draft may not take over that of a message
        // which may already be out.
        QVERIFY(draft.messageId() != loaded.messageId());
        QStringList named = filesBefore;
        for (const Attachment& row : Manager::instance()->attachmentsList(stored)) {
            const QString file = getAttachmentAbsolutePath(row.relativeFilePath());
            named << file;
            QCOMPARE(
                readFile(file), bytes.value(row.type() == Attachment::Inline ? QStringLiteral("image") : row.name()));
            if (row.type() == Attachment::Inline) {
                QVERIFY(draft.emailHtml().contains(QStringLiteral("src=\"%1\"").arg(row.relativeFilePath())));
            }
        }
        QCOMPARE(named.size(), filesBefore.size() + 2);
        if (outbox) {
            // What went out, or is going out, stays as it was, with its files.
            const Email original = Manager::instance()->email(id);
            QCOMPARE(original.subject(), QStringLiteral("as first stored"));
            QCOMPARE(original.type(), fate == QLatin1String("sent") ? Sent : Outbox);
            QCOMPARE(Manager::instance()->attachmentsList(id).size(), 2);
            // named holds the files from before plus the two new ones. With three before,
            // loadedFiles has five and mid(3) takes the new two from named, which makes seven, the
            // original's two included.
            named = loadedFiles + named.mid(filesBefore.size());
            QVERIFY(Manager::instance()->releaseEmailLock(id));
        }
        named.sort();
        QCOMPARE(storedFiles(), named);
        // Built from the id alone, since in the "cleaned" rows the database no longer has this
        // message and email(id) would give an invalid one.
        Email original;
        original.setId(id);
        QVERIFY(Manager::instance()->removeEmails({ draft, original }));
    }

    void messageIds_data()
    {
        QTest::addColumn<bool>("reopened");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QStringList>("inReplyTo");
        QTest::addColumn<QStringList>("references");
        QTest::addColumn<bool>("keepsId");
        QTest::addColumn<QStringList>("newInReplyTo");
        QTest::addColumn<QStringList>("newReferences");
        // An answer takes the References of the loaded message and adds that message's own ID:
        // o@x, p@x, then s@x. In-Reply-To names the answered message alone, so p@x does not appear
        // there.
        QTest::newRow("reply to a thread") << false << true << "s@x" << QStringList { "p@x" }
                                           << QStringList { "o@x", "p@x" } << false << QStringList { "s@x" }
                                           << QStringList { "o@x", "p@x", "s@x" };
        // Without References, the In-Reply-To of the answered message takes their place, so the
        // chain is p@x, s@x.
        QTest::newRow("reply, In-Reply-To only") << false << true << "s@x" << QStringList { "p@x" } << QStringList()
                                                 << false << QStringList { "s@x" } << QStringList { "p@x", "s@x" };
        // With no Message-ID to point to, both headers stay empty; passing on p@x would tie the
        // answer to the wrong message.
        QTest::newRow("reply without Message-ID") << false << true << "" << QStringList { "p@x" } << QStringList()
                                                  << false << QStringList() << QStringList();
        QTest::newRow("forward") << false << false << "s@x" << QStringList { "p@x" } << QStringList { "p@x" }
                                 << false << QStringList() << QStringList();
        // Here the loaded message is the answer itself, opened again: its Message-ID and both
        // thread headers are kept, and its own ID is not added to them.
        QTest::newRow("reopened answer") << true << false << "d@x" << QStringList { "s@x" }
                                         << QStringList { "o@x", "s@x" } << true << QStringList { "s@x" }
                                         << QStringList { "o@x", "s@x" };
    }

    void messageIds()
    {
        QFETCH(bool, reopened);
        QFETCH(bool, answer);
        QFETCH(QString, messageId);
        QFETCH(QStringList, inReplyTo);
        QFETCH(QStringList, references);
        QFETCH(bool, keepsId);
        QFETCH(QStringList, newInReplyTo);
        QFETCH(QStringList, newReferences);
        Email loaded = m_fixture.message(QStringLiteral("loaded"));
        loaded.setId(7);
        loaded.setMessageId(messageId);
        loaded.setInReplyTo(inReplyTo);
        loaded.setReferences(references);
        ComposeStore store;
        store.setLoaded(loaded, reopened, answer);
        Email first;
        Email second;
        // Called twice because an ID made for a new message must differ at each call, while a
        // reopened one gives the loaded ID both times.
        store.setMessageIdRelatedValues(&first);
        store.setMessageIdRelatedValues(&second);
        QCOMPARE(first.messageId() == messageId, keepsId);
        QCOMPARE(first.messageId() == second.messageId(), keepsId);
        // This also covers the row with an empty loaded ID: keepsId is false there, so a fresh ID
        // in the client's own domain has to be made.
        QVERIFY(first.messageId().endsWith(QLatin1String("@brevant.example")) || keepsId);
        QCOMPARE(first.inReplyTo(), newInReplyTo);
        QCOMPARE(first.references(), newReferences);
    }
};

QTEST_MAIN(TestComposeStore)
#include "tst_composestore.moc"
