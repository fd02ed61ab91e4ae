/*
 * Tests how PasswordKeeper holds a password in memory, hands over from an old one to a new one,
 * and stores both in the checker file. That file has two forms at one path: savePassword() writes
 * it under an installation key, so loadPassword() needs no password, while createPasswordChecker()
 * keys it with the password itself for checkPassword() and loadPrevPasswords(). A password change
 * runs as makePrev(), then setUserPassword(), then one of the two writers. A second keeper in a
 * test plays the part of the next program start.
 */
#include "secure/passwordkeeper.h"

#include "cryptfiletestutils.h"
#include "share/settingsprovider.h"
#include "utils.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

using namespace CryptFileRef;

class TestPasswordKeeper : public QObject
{
    Q_OBJECT

private:
    QString checker() const { return PasswordKeeper::checkerFilePath(); }
    // Compares the whole permission set, so one extra bit for group, others or execution fails the
    // check. Qt reports the owner's rights and the current user's rights separately, and for a
    // file the process owns both pairs are set.
    bool ownerOnly(const QString& path) const
    {
        return QFileInfo(path).permissions()
            == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    void setPasswordChanged(bool value)
    {
        QSettings settings(configDirPath() + QStringLiteral("settings.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("password_changed"), value);
    }
    // Opens the settings anew on each call instead of keeping an object. A missing key reads as
    // false, because an invalid QVariant converts to false.
    bool passwordChanged() const
    {
        QSettings settings(configDirPath() + QStringLiteral("settings.ini"), QSettings::IniFormat);
        return settings.value(QStringLiteral("password_changed")).toBool();
    }

private slots:
    // Removing a file that is not there just returns false, which is fine here. The settings file
    // is not reset, so a test that looks at the password_changed flag has to set it first.
    void init() { QFile::remove(checker()); }

    void instanceIsShared()
    {
        QList<QFuture<PasswordKeeper*>> futures;
        for (int i = 0; i < 4; ++i) {
            // This slot is declared first, so no earlier test has asked for the instance, and the
            // pool threads can meet its creation at the same moment.
            futures << QtConcurrent::run([]() { return PasswordKeeper::instance(); });
        }
        for (QFuture<PasswordKeeper*>& future : futures) {
            QCOMPARE(future.result(), PasswordKeeper::instance());
        }
    }

    void saltsAreKeccakPrefixes()
    {
        PasswordKeeper keeper;
        // Even an empty password gets a salt: the first eight bytes of the hash of no data.
        keeper.setUserPassword(QByteArray());
        QVERIFY(keeper.password().isEmpty());
        QCOMPARE(keeper.salt(), keccak(QByteArray()).left(8));
        keeper.setUserPassword("pass");
        QCOMPARE(keeper.salt(), keccak("pass").left(8));
        // Without a makePrev() before it, the cipher pair simply follows the current password.
        QCOMPARE(keeper.cipherPassword(), QByteArray("pass"));
        QCOMPARE(keeper.cipherSalt(), keccak("pass").left(8));
    }

    void savedFormIsReadableElsewhere_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::newRow("default key") << QByteArray() << QByteArray("brevant_check") << QByteArray("keep_safe");
        QTest::newRow("key from config.cfg")
            << QByteArray("[Main]\nchecker_password=install key\nchecker_salt=install salt\n")
            << QByteArray("install key") << QByteArray("install salt");
        // The three-byte salt is not used and the default one takes its place, while the password
        // from the same config file still counts.
        QTest::newRow("short salt falls back") << QByteArray("[Main]\nchecker_password=install key\nchecker_salt=abc\n")
                                               << QByteArray("install key") << QByteArray("keep_safe");
    }
    void savedFormIsReadableElsewhere()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QTemporaryDir dir;
        // Settings are dropped before the folder is set, and both the save and the load below run
        // while that folder is in place, so they work with the same key.
        SettingsProvider::drop();
        if (!config.isEmpty()) {
            QVERIFY(writeFile(dir.filePath(QStringLiteral("config.cfg")), config));
            SettingsProvider::setConfigDir(dir.path());
        }
        PasswordKeeper keeper;
        keeper.setUserPassword("before");
        keeper.makePrev();
        keeper.setUserPassword("now");
        const bool saved = keeper.savePassword();
        PasswordKeeper next;
        const bool loaded = next.loadPassword();
        // The settings are restored before the first check on the results. A failing QVERIFY
        // returns from the test at once, which would leave later tests with the temporary folder;
        // that is why the two results are kept in variables.
        SettingsProvider::drop();
        SettingsProvider::setConfigDir(QString());
        QVERIFY(saved);
        QVERIFY(ownerOnly(checker()));
        QByteArray content;
        // Decrypting with the key from the data row, without any keeper, pins the stored format
        // and key themselves and not just that save and load agree.
        QVERIFY(decryptFile(checker(), password, salt, &content));
        // The content is the current password, a 0x01 byte and the previous password. The literal
        // is split because a hex escape swallows every hex digit after it: in one piece, the b, e
        // and f of "before" would become part of the escape.
        QCOMPARE(content,
            QByteArray("now\x01"
                       "before"));
        QVERIFY(loaded);
        QCOMPARE(next.password(), QByteArray("now"));
    }

    void verifierChecksPassword()
    {
        // With no checker file on disk, no password is accepted.
        QVERIFY(!PasswordKeeper::checkPassword("one"));
        QVERIFY(PasswordKeeper::createPasswordChecker("one"));
        // There is no previous password to store, so the file consists of its 128-byte header
        // alone. The header depends on the password, which is enough to tell "one" from "two".
        QCOMPARE(QFileInfo(checker()).size(), qint64(128));
        QCOMPARE(readFile(checker()).left(128), header("one", QByteArray()));
        QVERIFY(ownerOnly(checker()));
        QVERIFY(PasswordKeeper::checkPassword("one"));
        QVERIFY(!PasswordKeeper::checkPassword("two"));
        QVERIFY(!PasswordKeeper::checkPassword(QByteArray()));
        // An existing checker under another key is neither replaced nor accepted.
        QVERIFY(!PasswordKeeper::createPasswordChecker("two"));
        QVERIFY(PasswordKeeper::checkPassword("one"));
        // An empty file proves nothing.
        QVERIFY(writeFile(checker(), QByteArray()));
        QVERIFY(!PasswordKeeper::checkPassword("one"));
        // ...and is no checker under another key: both writers key it.
        QVERIFY(PasswordKeeper::createPasswordChecker("two"));
        QVERIFY(PasswordKeeper::checkPassword("two"));
        // Emptied again to put the member function through the same case as the static one above.
        QVERIFY(writeFile(checker(), QByteArray()));
        PasswordKeeper keeper;
        keeper.setUserPassword("three");
        QVERIFY(keeper.createPasswordChecker());
        QVERIFY(PasswordKeeper::checkPassword("three"));
    }

    void savedPasswordLifeCycle()
    {
        PasswordKeeper keeper;
        keeper.setUserPassword("one");
        QVERIFY(keeper.savePassword());
        QVERIFY(ownerOnly(checker()));
        // The password is right but the file is in the saved form, which is keyed by the
        // installation key, so it does not work as a verifier.
        QVERIFY(!PasswordKeeper::checkPassword("one"));
        {
            PasswordKeeper next;
            QVERIFY(next.loadPassword());
            QCOMPARE(next.password(), QByteArray("one"));
            // Only passwords are stored; the salt is derived again after loading.
            QCOMPARE(next.salt(), keccak("one").left(8));
            QVERIFY(next.prevPassword().isEmpty());
        }

        // Change: files stay under the old key until the next start migrates them.
        keeper.makePrev();
        // makePrev() moves "one" to the previous slot and clears the current one, while encryption
        // stays on "one".
        QVERIFY(keeper.password().isEmpty());
        QCOMPARE(keeper.cipherPassword(), QByteArray("one"));
        keeper.setUserPassword("two");
        QCOMPARE(keeper.password(), QByteArray("two"));
        QCOMPARE(keeper.cipherPassword(), QByteArray("one"));
        QCOMPARE(keeper.cipherSalt(), keccak("one").left(8));
        QCOMPARE(keeper.prevPassword(), QByteArray("one"));

        // Raised by hand so that the last check can show it cleared after a changed password was
        // saved and loaded.
        setPasswordChanged(true);
        QVERIFY(keeper.savePassword());
        PasswordKeeper next;
        QVERIFY(next.loadPassword());
        QCOMPARE(next.password(), QByteArray("two"));
        QCOMPARE(next.prevPassword(), QByteArray("one"));
        QCOMPARE(next.prevSalt(), keccak("one").left(8));
        QVERIFY(!passwordChanged());
    }

    void verifierKeepsPreviousPassword()
    {
        PasswordKeeper keeper;
        keeper.setUserPassword("one-longer");
        keeper.makePrev();
        keeper.setUserPassword("two");
        // The verifier is keyed by the new password and carries the previous one as its content,
        // so whoever knows "two" can get back to files still under "one-longer".
        QVERIFY(keeper.createPasswordChecker());
        QVERIFY(ownerOnly(checker()));
        QVERIFY(PasswordKeeper::checkPassword("two"));
        QByteArray content;
        QVERIFY(decryptFile(checker(), "two", QByteArray(), &content));
        QCOMPARE(content, QByteArray("one-longer"));
        // Rewriting under the same key replaces the content instead of overlaying it.
        keeper.makePrev();
        // The password is again "two", so the key stays the same and the content shrinks from
        // "one-longer" to "two". Writing over the old bytes without cutting the file would leave
        // "two-longer".
        keeper.setUserPassword("two");
        QVERIFY(keeper.createPasswordChecker());
        QVERIFY(decryptFile(checker(), "two", QByteArray(), &content));
        QCOMPARE(content, QByteArray("two"));

        PasswordKeeper next;
        // The password must be set before loadPrevPasswords(), since it is the key that opens the
        // verifier.
        next.setUserPassword("two");
        QVERIFY(next.loadPrevPasswords());
        QCOMPARE(next.prevPassword(), QByteArray("two"));
        QCOMPARE(next.prevSalt(), keccak("two").left(8));
        // A saved form cannot be loaded through the verifier key.
        QVERIFY(next.savePassword());
        PasswordKeeper other;
        other.setUserPassword("two");
        QVERIFY(!other.loadPrevPasswords());
        QVERIFY(!other.createPasswordChecker());
    }

    void verifierWithoutPassword()
    {
        PasswordKeeper keeper;
        keeper.setUserPassword("old");
        keeper.makePrev();
        // After makePrev() the current password is empty, so the verifier is keyed by an empty
        // password and a new keeper can open it without setting one. The stored "old" makes the
        // file longer than the bare header.
        QVERIFY(keeper.createPasswordChecker());
        QCOMPARE(QFileInfo(checker()).size() > 128, true);
        PasswordKeeper next;
        QVERIFY(next.loadPrevPasswords());
        QCOMPARE(next.prevPassword(), QByteArray("old"));
    }

    void separatorsInSavedForm()
    {
        // A password holding the separator splits into three parts: only the
        // first is taken, the previous one and the flag stay.
        PasswordKeeper keeper;
        // Stored as a, 0x01, z, 0x01 and an empty previous password. The z must not be mistaken
        // for a previous password; it also ends the hex escape, as it is not a hex digit.
        keeper.setUserPassword(QByteArray("a\x01z"));
        QVERIFY(keeper.savePassword());
        // Raised after saving, so only the load could clear it.
        setPasswordChanged(true);
        PasswordKeeper next;
        QVERIFY(next.loadPassword());
        QCOMPARE(next.password(), QByteArray("a"));
        QVERIFY(next.prevPassword().isEmpty());
        QVERIFY(passwordChanged());

        // Empty password, previous one present: the current one stays as it was.
        PasswordKeeper changed;
        changed.setUserPassword("gone");
        // Leaves the current password empty, so the saved content begins with the separator.
        changed.makePrev();
        QVERIFY(changed.savePassword());
        PasswordKeeper loaded;
        loaded.setUserPassword("kept");
        QVERIFY(loaded.loadPassword());
        QCOMPARE(loaded.password(), QByteArray("kept"));
        QCOMPARE(loaded.prevPassword(), QByteArray("gone"));
    }

    void unreadableCheckerIsKept()
    {
        PasswordKeeper keeper;
        // A failed load must not create the file either.
        QVERIFY(!keeper.loadPassword());
        QVERIFY(!QFile::exists(checker()));

        QVERIFY(PasswordKeeper::createPasswordChecker("one"));
        const QByteArray before = readFile(checker());
        // A verifier does not open under the installation key. The load fails but must leave the
        // file alone, as it is still the proof for "one".
        QVERIFY(!keeper.loadPassword());
        QCOMPARE(readFile(checker()), before);
        QVERIFY(PasswordKeeper::checkPassword("one"));
    }

    void failedWriteKeepsOldChecker()
    {
        PasswordKeeper keeper;
        keeper.setUserPassword("one");
        QVERIFY(keeper.savePassword());
        const QByteArray before = readFile(checker());
        keeper.makePrev();
        keeper.setUserPassword("a much longer new password");
        {
            // The limit lives only inside this block, so the checks after it run without it.
            FileSizeLimit limit(100);
            QVERIFY(!keeper.savePassword());
        }
        QCOMPARE(readFile(checker()), before);
        // The wildcard would also find a leftover such as a half-written checker copy beside the
        // original.
        QCOMPARE(QDir(configDirPath()).entryList({ QStringLiteral("checker*") }, QDir::Files),
            QStringList { QStringLiteral("checker") });
        PasswordKeeper next;
        QVERIFY(next.loadPassword());
        QCOMPARE(next.password(), QByteArray("one"));
    }

    void readersSeeWholeValues()
    {
        PasswordKeeper keeper;
        // The two values differ in length and in every byte, so a mix of old size and new bytes,
        // or the reverse, equals neither.
        const QByteArray first(1000, 'a');
        const QByteArray second(3000, 'b');
        // Set before the readers start; otherwise they could see the initial empty value and count
        // it as torn.
        keeper.setUserPassword(first);
        QAtomicInt stop(0);
        QAtomicInt torn(0);
        auto reader = [&]() {
            while (!stop.loadAcquire()) {
                const QByteArray value = keeper.cipherPassword();
                if (value != first && value != second) {
                    torn.storeRelease(1);
                }
            }
        };
        QFuture<void> a = QtConcurrent::run(reader);
        QFuture<void> b = QtConcurrent::run(reader);
        for (int i = 0; i < 20000; ++i) {
            // Starts with the second value at i = 0 and alternates, so every call really changes
            // what the readers see.
            keeper.setUserPassword(i % 2 ? first : second);
        }
        // The readers hold references to locals of this test, so both must have ended before it
        // returns. No check stands between their start and the waits, because a failing one would
        // return early.
        stop.storeRelease(1);
        a.waitForFinished();
        b.waitForFinished();
        QCOMPARE(torn.loadAcquire(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPasswordKeeper)
#include "tst_passwordkeeper.moc"
