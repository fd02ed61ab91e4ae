#include "share/keystore/keystore.h"

#include "filesizelimit.h"
#include "keystoretestsupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {
const char kUser[] = "alice@mail.example.com";
const char kEmptyDocument[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<keystore>\n</keystore>";

bool opensslReadsPrivateKey(const QString& pem)
{
    const QByteArray bytes = pem.toLatin1();
    BIO* bio = BIO_new_mem_buf(bytes.constData(), bytes.size());
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""));
    BIO_free(bio);
    const bool ok = key && EVP_PKEY_is_a(key, "RSA");
    EVP_PKEY_free(key);
    return ok;
}

// The texts of every element of one name, read with an XML parser that is not the loader's.
QStringList elementTexts(const QByteArray& xml, const QString& name, QString* error)
{
    QStringList texts;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name) {
            texts.append(reader.readElementText());
        }
    }
    *error = reader.hasError() ? reader.errorString() : QString();
    return texts;
}
} // namespace

class TestKeyStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        KeyStore::clearCache();
        m_dir.reset(new QTemporaryDir);
        KeyStore::setKeysDir(m_dir->path());
    }

    void missingFileGivesEmptyOwnerOnlyDocument()
    {
        const QString keysDir = m_dir->filePath(QStringLiteral("keys"));
        KeyStore::setKeysDir(keysDir);
        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QStringLiteral("pw")));
        QVERIFY(!store.isNull());
        QCOMPARE(readFile(store.getFileName()), QByteArray(kEmptyDocument));
        QCOMPARE(unixMode(store.getFileName()), 0600);
        QCOMPARE(unixMode(keysDir), 0700);
        QVERIFY(store.publicKey().isNull());
        QVERIFY(store.generatedTime().isNull());
    }

    void spellingsShareOneFile_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("case, blanks and local dots")
            << QStringLiteral(" John.Doe@Mail.Example.com ") << QStringLiteral("johndoe@mail.example.com")
            << QStringLiteral("johndoe_at_mail_example_com.kst");
        QTest::newRow("no @") << QStringLiteral("Foo.Bar") << QStringLiteral("foobar@foo.bar")
                              << QStringLiteral("foobar_at_foo_bar.kst");
        QTest::newRow("separators stay in the folder")
            << QStringLiteral("../x/y@evil/..") << QStringLiteral("../x/y@evil/..")
            << QStringLiteral("_x_y_at_evil___.kst");
    }
    void spellingsShareOneFile()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, fileName);
        KeyStore a;
        KeyStore b;
        QVERIFY(a.load(first, QStringLiteral("one")));
        QVERIFY(b.load(second, QStringLiteral("two")));
        QVERIFY(!(a != b));
        QCOMPARE(b.password(), QStringLiteral("one")); // a cached account keeps its first password
        QCOMPARE(a.getFileName(), QDir(m_dir->path()).absoluteFilePath(fileName));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { fileName });
    }

    void orderAndFormat()
    {
        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QString()));
        const QDateTime older(QDate(2015, 3, 1), QTime(10, 20, 30), Qt::UTC);
        const QDateTime newer = older.addDays(1);
        QVERIFY(store.addKey(testKey(0, QDateTime())));
        QVERIFY(store.addKey(testKey(1, older)));
        QVERIFY(store.addKey(testKey(2, newer)));
        QVERIFY(store.addKey(testKey(3, older)));
        QVERIFY(!store.addKey(testKey(1, newer))); // same private key
        const QList<QSslKey> keys = store.privateKeys();
        QCOMPARE(keys.size(), 4);
        QCOMPARE(keys.at(0), testPairs().at(2).privateKey);
        QCOMPARE(keys.at(1), testPairs().at(1).privateKey);
        QCOMPARE(keys.at(2), testPairs().at(3).privateKey);
        QCOMPARE(keys.at(3), testPairs().at(0).privateKey);
        QCOMPARE(store.publicKey(), testPairs().at(2).publicKey);

        QVERIFY(store.save());
        const QByteArray text = readFile(store.getFileName());
        QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<keystore>\n<private-keys>\n"
                                "<private-key generated-time=\"2015-03-02T10:20:30Z\">\n"
                                "-----BEGIN RSA PRIVATE KEY-----\n"));
        QVERIFY(text.contains("-----END RSA PRIVATE KEY-----\n\n</private-key>\n<private-key>\n-----BEGIN"));
        QVERIFY(text.endsWith("</private-key>\n</private-keys>\n</keystore>"));

        // Read back: the same keys in the same order, the undated one still last.
        KeyStore::clearCache();
        KeyStore again;
        QVERIFY(again.load(QString::fromLatin1(kUser), QString()));
        QCOMPARE(again.privateKeys(), keys);
        QCOMPARE(again.generatedTime(), newer.toLocalTime());
        QVERIFY(again.verifyPublicKey(testPairs().at(3).publicKey)); // an older key matches too
        QVERIFY(!again.verifyPublicKey(RsaKeys::generate(1024).publicKey));
    }

    void damagedKeySurvivesReloads()
    {
        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QString()));
        for (int i = 0; i < 3; ++i) {
            store.addKey(testKey(i, QDateTime(QDate(2020, 1, 3 - i), QTime(12, 0), Qt::UTC)));
        }
        QByteArray text = store.toString().toLatin1();
        const QByteArray secondPem = testPairs().at(1).privateKey.toPem();
        const QByteArray damagedPem = QByteArray(secondPem).replace(100, 30, "!!!! damaged & <broken> !!!!!!");
        text.replace(secondPem, QString::fromLatin1(damagedPem).toHtmlEscaped().toLatin1());
        const QString fileName = store.getFileName();
        KeyStore::clearCache();
        QVERIFY(writeFile(fileName, text));

        for (int round = 0; round < 2; ++round) {
            KeyStore reloaded;
            QVERIFY(reloaded.load(QString::fromLatin1(kUser), QString()));
            QCOMPARE(reloaded.privateKeys(),
                (QList<QSslKey> { testPairs().at(0).privateKey, testPairs().at(2).privateKey }));
            QCOMPARE(reloaded.corruptedKeys().size(), 1);
            QCOMPARE(reloaded.corruptedKeys().first().trimmed(), QString::fromLatin1(damagedPem).trimmed());
            QString error;
            const QByteArray written = readFile(fileName);
            QCOMPARE(elementTexts(written, QStringLiteral("private-key-corrupted"), &error).size(), 1);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            KeyStore::clearCache();
        }
    }

    void writtenFileIsWellFormedAndEveryPemLoads()
    {
        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QString()));
        store.addKey(testKey(0, QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), Qt::UTC)));
        store.addKey(testKey(1, QDateTime()));
        // A damaged entry with markup in it must not break the next load.
        const QString hostile = QStringLiteral("junk </private-key-corrupted><private-key>& \"quoted\" </keystore>");
        QVERIFY(writeFile(store.getFileName(),
            store.toString()
                .replace(QStringLiteral("</keystore>"),
                    QStringLiteral("<private-keys-corrupted>\n<private-key-corrupted>%1"
                                   "</private-key-corrupted>\n</private-keys-corrupted>\n</keystore>")
                        .arg(hostile.toHtmlEscaped()))
                .toUtf8()));
        KeyStore::clearCache();
        KeyStore reloaded;
        QVERIFY(reloaded.load(QString::fromLatin1(kUser), QString()));
        QCOMPARE(reloaded.corruptedKeys(), QStringList { hostile });
        QCOMPARE(reloaded.privateKeys().size(), 2);

        QString error;
        const QByteArray written = readFile(reloaded.getFileName());
        const QStringList pems = elementTexts(written, QStringLiteral("private-key"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(pems.size(), 2);
        for (const QString& pem : pems) {
            QVERIFY(opensslReadsPrivateKey(pem));
        }
        QCOMPARE(elementTexts(written, QStringLiteral("private-key-corrupted"), &error), QStringList { hostile });
    }

    void importMergesWithoutDuplicates()
    {
        const QDateTime base(QDate(2019, 1, 1), QTime(0, 0), Qt::UTC);
        KeyStore other;
        QVERIFY(other.load(QStringLiteral("bob@mail.example.com"), QString()));
        other.addKey(testKey(1, base.addDays(1)));
        other.addKey(testKey(2, base.addDays(5)));
        const QString exported = m_dir->filePath(QStringLiteral("export.kst"));
        QVERIFY(other.exportTo(exported));
        QCOMPARE(unixMode(exported), 0600);

        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QString()));
        store.addKey(testKey(0, base));
        store.addKey(testKey(1, base.addDays(1)));
        QVERIFY(store.save());
        const KeyStore reader = store; // another holder of the same account, e.g. a worker
        QVERIFY(store.importFrom(exported));
        QCOMPARE(store.privateKeys(),
            (QList<QSslKey> {
                testPairs().at(2).privateKey, testPairs().at(1).privateKey, testPairs().at(0).privateKey }));
        QCOMPARE(reader.privateKeys(), store.privateKeys());
        QCOMPARE(reader.publicKey(), testPairs().at(2).publicKey);

        KeyStore::clearCache();
        KeyStore reloaded;
        QVERIFY(reloaded.load(QString::fromLatin1(kUser), QString()));
        QCOMPARE(reloaded.privateKeys().size(), 3);

        QVERIFY(!reloaded.importFrom(m_dir->filePath(QStringLiteral("missing.kst"))));
        QCOMPARE(reloaded.privateKeys().size(), 3);
    }

    void brokenXmlKeepsACopy()
    {
        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QString()));
        store.addKey(testKey(0, QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC)));
        store.addKey(testKey(1, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)));
        const QString fileName = store.getFileName();
        QByteArray text = store.toString().toLatin1();
        text.insert(text.indexOf("</private-key>") + 15, "<oops attr=>");
        KeyStore::clearCache();
        QVERIFY(writeFile(fileName, text));

        KeyStore reloaded;
        QVERIFY(reloaded.load(QString::fromLatin1(kUser), QString()));
        QCOMPARE(reloaded.privateKeys(), QList<QSslKey> { testPairs().at(0).privateKey });
        QCOMPARE(readFile(fileName + QStringLiteral(".damaged")), text);
    }

    // A keystore file that cannot be read, or whose damaged text cannot be kept
    // in a copy, may hold keys that memory lacks: nothing is written over it.
    void unreadableFileIsLeftAlone_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a folder in place of the file") << true;
        QTest::newRow("damaged, no room for its copy") << false;
    }
    void unreadableFileIsLeftAlone()
    {
        QFETCH(bool, folder);
        const QString user = QString::fromLatin1(kUser);
        QByteArray stored;
        QString fileName;
        {
            KeyStore writer;
            QVERIFY(writer.load(user, QString()));
            writer.addKey(testKey(0, QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC)));
            QVERIFY(writer.save());
            fileName = writer.getFileName();
            stored = readFile(fileName);
            KeyStore::clearCache();
        }
        if (folder) {
            QVERIFY(QFile::remove(fileName));
            QVERIFY(QDir().mkdir(fileName));
        } else {
            stored.insert(stored.indexOf("</private-key>") + 15, "<oops attr=>" + QByteArray(40000, 'x'));
            QVERIFY(writeFile(fileName, stored));
        }

        KeyStore store;
        {
            std::unique_ptr<FileSizeLimit> full(folder ? nullptr : new FileSizeLimit(16384));
            QVERIFY(!store.load(user, QString()));
        }
        QVERIFY(store.isFailed());
        if (folder) {
            // The file is back (a mount returned, a lock went away) while the handle lives on.
            QVERIFY(QDir().rmdir(fileName));
            QVERIFY(writeFile(fileName, stored));
        }
        store.addKey(testPairs().at(1).publicKey, testPairs().at(1).privateKey);
        QVERIFY(!store.save());
        QVERIFY(!store.importFrom(fileName));
        QCOMPARE(readFile(fileName), stored);

        // The next load reads the file afresh.
        KeyStore again;
        QVERIFY(again.load(user, QString()));
        QVERIFY(!again.isFailed());
        QCOMPARE(again.privateKeys(), QList<QSslKey> { testPairs().at(0).privateKey });
    }

    // An import that cannot read the imported file or the account's own file
    // changes neither the keys in memory nor the file.
    void failedImportKeepsKeys_data()
    {
        QTest::addColumn<bool>("ownFileUnreadable");
        QTest::newRow("imported path is a folder") << false;
        QTest::newRow("own file is a folder") << true;
    }
    void failedImportKeepsKeys()
    {
        QFETCH(bool, ownFileUnreadable);
        const QDateTime base(QDate(2019, 1, 1), QTime(0, 0), Qt::UTC);
        KeyStore other;
        QVERIFY(other.load(QStringLiteral("bob@mail.example.com"), QString()));
        other.addKey(testKey(2, base.addDays(5)));
        QString imported = m_dir->filePath(QStringLiteral("export.kst"));
        QVERIFY(other.exportTo(imported));

        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QString()));
        store.addKey(testKey(0, base));
        QVERIFY(store.save());
        store.addKey(testKey(1, base.addDays(1))); // in memory only, as after a download
        const QString fileName = store.getFileName();
        const QByteArray saved = readFile(fileName);
        if (ownFileUnreadable) {
            QVERIFY(QFile::remove(fileName));
            QVERIFY(QDir().mkdir(fileName));
        } else {
            imported = m_dir->filePath(QStringLiteral("folder.kst"));
            QVERIFY(QDir().mkdir(imported));
        }
        QVERIFY(!store.importFrom(imported));
        QCOMPARE(store.privateKeys(), (QList<QSslKey> { testPairs().at(1).privateKey, testPairs().at(0).privateKey }));
        if (ownFileUnreadable) {
            QVERIFY(QFileInfo(fileName).isDir());
        } else {
            QCOMPARE(readFile(fileName), saved);
        }
    }

    // A full disk (the write is buffered, so only the flush fails) never
    // truncates the keystore: every writer reports it and the file stays whole.
    void fullDiskKeepsTheFile_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("save") << "save";
        QTest::newRow("load rewrites the file") << "load";
        QTest::newRow("new key from the home bridge") << "addKey";
        QTest::newRow("import") << "import";
        QTest::newRow("export") << "export";
    }
    void fullDiskKeepsTheFile()
    {
        QFETCH(QString, writer);
        const QDateTime base(QDate(2021, 5, 1), QTime(0, 0), Qt::UTC);
        const QString exported = m_dir->filePath(QStringLiteral("export.kst"));
        const QString imported = m_dir->filePath(QStringLiteral("import.kst"));
        {
            KeyStore other;
            QVERIFY(other.load(QStringLiteral("bob@mail.example.com"), QString()));
            other.addKey(testKey(2, base.addDays(3)));
            QVERIFY(other.exportTo(imported));
        }
        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QString()));
        store.addKey(testKey(0, base));
        store.addKey(testKey(1, base.addDays(1)));
        QVERIFY(store.save());
        const QString fileName = store.getFileName();
        const QByteArray saved = readFile(fileName);
        QVERIFY(saved.size() > 1024 && saved.size() < 16384); // below Qt's write buffer
        if (writer == QLatin1String("load")) {
            KeyStore::clearCache();
        }

        bool written = true;
        {
            FileSizeLimit full(512);
            if (writer == QLatin1String("save")) {
                written = store.save();
            } else if (writer == QLatin1String("load")) {
                KeyStore reloaded;
                QVERIFY(reloaded.load(QString::fromLatin1(kUser), QString()));
                QCOMPARE(reloaded.privateKeys().size(), 2);
                written = false;
            } else if (writer == QLatin1String("addKey")) {
                written = store.addKey(testPairs().at(3).publicKey, testPairs().at(3).privateKey);
            } else if (writer == QLatin1String("import")) {
                written = store.importFrom(imported);
            } else {
                written = store.exportTo(exported);
            }
        }
        QVERIFY(!written);
        QCOMPARE(readFile(fileName), saved);
        QVERIFY(!QFileInfo::exists(exported));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary left
    }

    void protectedKeyOpensWithARememberedPassword()
    {
        const QByteArray encrypted = testPairs().at(0).privateKey.toPem("sync-secret");
        QVERIFY(encrypted.contains("ENCRYPTED"));
        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QStringLiteral("sync-secret")));
        const QString fileName = store.getFileName();
        KeyStore::clearCache();
        QVERIFY(writeFile(fileName,
            "<keystore><private-keys><private-key>" + encrypted + "</private-key></private-keys></keystore>"));
        KeyStore reloaded;
        QVERIFY(reloaded.load(QString::fromLatin1(kUser), QStringLiteral("other")));
        QCOMPARE(reloaded.privateKeys(), QList<QSslKey> { testPairs().at(0).privateKey });
        QVERIFY(readFile(fileName).contains("BEGIN RSA PRIVATE KEY")); // written back unprotected, as the format is
    }

    void deleteAndRelease()
    {
        KeyStore none;
        QVERIFY(none.deleteKeys());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 0);

        KeyStore store;
        QVERIFY(store.load(QString::fromLatin1(kUser), QString()));
        store.addKey(testPairs().at(0).publicKey, testPairs().at(0).privateKey);
        QVERIFY(!store.generatedTime().isNull());
        const KeyStore holder = store;
        const QString fileName = store.getFileName();
        QVERIFY(store.deleteKeys());
        QVERIFY(!QFile::exists(fileName));
        QVERIFY(store.isNull());
        QVERIFY(holder.isNull());
        QVERIFY(holder.privateKeys().isEmpty());

        KeyStore failing;
        QVERIFY(failing.load(QString::fromLatin1(kUser), QString()));
        QVERIFY(!failing.exportTo(m_dir->filePath(QStringLiteral("no/such/folder/x.kst"))));
    }

private:
    QScopedPointer<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestKeyStore)
#include "tst_keystore.moc"
