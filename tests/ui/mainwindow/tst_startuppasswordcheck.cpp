/*
 * Runs the start-up password decision against a table of cases, with no real database, dialog or
 * password store behind it. Each row gives the state of the data, the settings and the answers of
 * the outside steps. The test writes those settings to a temporary ini file and hands
 * StartupPasswordCheck::run() a set of lambdas that play the row's answers and log their calls. It
 * then compares four things: the result, the mode the dialog was shown in, the settings left in
 * the file and the order of the logged calls.
 */
#include "ui/mainwindow/startuppasswordcheck.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The order matters: the fake dialog tests for `answer >= AcceptPassword` to decide whether a
// password was typed, so answers with a password stay last. NoDialog marks rows where no dialog
// may run; if one did, it would be refused and the mode would no longer be empty.
enum Answer { NoDialog, Cancel, AcceptEmpty, AcceptPassword, AcceptPasswordAndSave };

// Flags as "key=value" words, e.g. "ask_password=0 first_start=1".
QVariantMap flags(const QString& words)
{
    QVariantMap map;
    for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Anything but "1" after the equals sign counts as false, so "ask_password=0" gives a key
        // holding false, which is not the same as a key that is absent.
        map.insert(word.section(QLatin1Char('='), 0, 0), word.section(QLatin1Char('='), 1) == QLatin1String("1"));
    }
    return map;
}

// Values are turned into bools because an ini file holds them as text, while flags() builds bools
// and the two maps are compared. A file without keys gives an empty map, equal to flags("").
QVariantMap readFlags(const QString& path)
{
    QSettings settings(path, QSettings::IniFormat);
    QVariantMap map;
    for (const QString& key : settings.allKeys()) {
        map.insert(key, settings.value(key).toBool());
    }
    return map;
}
} // namespace

class TestStartupPasswordCheck : public QObject
{
    Q_OBJECT

private slots:
    void decision_data()
    {
        // The values of a row go in by position, and loadOk, saveOk and result are all bool: two
        // of them swapped would still be accepted.
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("loadOk");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveOk");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("calls");

        // what the known passwords find before and after the check (one word: the same), settings
        // before, load ok, dialog answer, save ok -> result, dialog mode, settings after, outside
        // calls in order. Before a password is known a file that needs one is "locked".
        QTest::newRow("first start, cancel: no password")
            << "none" << "" << true << int(Cancel) << true << true << "set" << "ask_password=0 save_password=0"
            << "";
        QTest::newRow("first start, empty password")
            << "none" << "" << true << int(AcceptEmpty) << true << true << "set" << "ask_password=0 save_password=0"
            << "";
        QTest::newRow("first start, password kept in memory")
            << "none" << "" << true << int(AcceptPassword) << true << true << "set" << "" << "set prev";
        QTest::newRow("migrated, no password in use")
            << "done" << "ask_password=0 save_password=0 first_start=0" << true << int(NoDialog) << true << true << ""
            << "ask_password=0 save_password=0 first_start=0" << "prev";
        // The first look at the data finds it locked, later ones pending. The start goes on and
        // password_changed drops from 1 to 0.
        QTest::newRow("migrated, no password, change pending")
            << "locked pending" << "ask_password=0 save_password=0 password_changed=1 first_start=0" << true
            << int(NoDialog) << true << true << "" << "ask_password=0 save_password=0 password_changed=0 first_start=0"
            << "prev";
        // A cancel in enter mode ends the start with false; in set mode, as at a first start, it
        // means "no password" and returns true.
        QTest::newRow("migrated, asked, cancel in enter mode writes nothing")
            << "locked" << "first_start=0" << true << int(Cancel) << true << false << "enter" << "first_start=0" << "";
        QTest::newRow("migrated, asked, password")
            << "locked done" << "ask_password=1 first_start=0" << true << int(AcceptPassword) << true << true << "enter"
            << "ask_password=1 first_start=0" << "set prev";
        QTest::newRow("migrated, asked, change pending, password saved")
            << "locked pending" << "password_changed=1 first_start=0" << true << int(AcceptPasswordAndSave) << true
            << true << "enter" << "ask_password=0 save_password=1 password_changed=0 first_start=0" << "set prev save";
        // A failed save does not stop the start: the result stays true, and the flags fall back to
        // asking (ask_password=1, save_password=0).
        QTest::newRow("migrated, asked, save fails")
            << "locked done" << "first_start=0" << true << int(AcceptPasswordAndSave) << false << true << "enter"
            << "ask_password=1 save_password=0 first_start=0" << "set prev save warn";
        // A missing first_start counts as a first start, so set mode wins even over
        // ask_password=1.
        QTest::newRow("migrated, first start not yet run: set mode")
            << "done" << "ask_password=1" << true << int(Cancel) << true << true << "set"
            << "ask_password=0 save_password=0" << "";
        QTest::newRow("migrated, saved password loads")
            << "locked done" << "ask_password=0 save_password=1 first_start=0" << true << int(NoDialog) << true << true
            << "" << "ask_password=0 save_password=1 first_start=0" << "load";
        // After the failed load the dialog asks in enter mode; ask_password becomes 1 while
        // save_password keeps its 1.
        QTest::newRow("migrated, saved password lost, asked")
            << "locked done" << "ask_password=0 save_password=1 first_start=0" << false << int(AcceptPassword) << true
            << true << "enter" << "ask_password=1 save_password=1 first_start=0" << "load warn set prev";
        QTest::newRow("not migrated, saved password loads, ask flag not read")
            << "pending" << "ask_password=1 save_password=1 first_start=0" << true << int(NoDialog) << true << true
            << "" << "ask_password=1 save_password=1 first_start=0" << "load";
        QTest::newRow("not migrated, saved password lost, set mode cancelled")
            << "pending" << "save_password=1 first_start=0" << false << int(Cancel) << true << true << "set"
            << "ask_password=0 save_password=0 first_start=0" << "load warn";
        // The pending change turns the mode to enter, where the row above gets set mode for the
        // same data, so this cancel ends the start and password_changed stays 1.
        QTest::newRow("not migrated, change pending: enter mode cancelled")
            << "pending" << "password_changed=1 first_start=0" << true << int(Cancel) << true << false << "enter"
            << "password_changed=1 first_start=0" << "";
        QTest::newRow("not migrated, change to no password pending: nothing asked")
            << "pending" << "ask_password=0 save_password=0 password_changed=1 first_start=0" << true << int(NoDialog)
            << true << true << "" << "ask_password=0 save_password=0 password_changed=0 first_start=0" << "prev";
        // A re-key that could not finish is tried again: the previous password is read at every
        // start until the data is under the new one, not only at the first after the change.
        QTest::newRow("re-key still pending, asked: the previous password is read again")
            << "locked pending" << "ask_password=1 first_start=0" << true << int(AcceptPassword) << true << true
            << "enter" << "ask_password=1 first_start=0" << "set prev";
        QTest::newRow("re-key to no password still pending: the previous password is read again")
            << "locked pending" << "ask_password=0 save_password=0 first_start=0" << true << int(NoDialog) << true
            << true << "" << "ask_password=0 save_password=0 first_start=0" << "prev";
        // Never a start over data that no known password opens: the user is told, nothing is kept.
        QTest::newRow("no known password opens the data: told, the start ends")
            << "locked" << "ask_password=1 first_start=0" << true << int(AcceptPassword) << true << false << "enter"
            << "ask_password=1 first_start=0" << "set prev warn";
        // The settings and the answer are those of the very first row, which succeeds and writes
        // two flags; only the locked data makes this one fail.
        QTest::newRow("no password given though the data has one: told, nothing written")
            << "locked" << "" << true << int(Cancel) << true << false << "set" << "" << "warn";
    }

    void decision()
    {
        QFETCH(QString, data);
        QFETCH(QString, before);
        QFETCH(bool, loadOk);
        QFETCH(int, answer);
        QFETCH(bool, saveOk);
        QFETCH(bool, result);
        QFETCH(QString, mode);
        QFETCH(QString, after);
        QFETCH(QString, calls);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        {
            // The scope closes this object before the check runs, so its destructor has written
            // the flags to the file by then.
            QSettings settings(path, QSettings::IniFormat);
            const QVariantMap initial = flags(before);
            for (auto it = initial.cbegin(); it != initial.cend(); ++it) {
                settings.setValue(it.key(), it.value());
            }
        }

        // The lambdas below hold these by reference, so they have to live until run() has
        // returned.
        QStringList called;
        QString shownMode;
        StartupPasswordCheck::Steps steps;
        const QMap<QString, DbManager::RekeyState> states { { QStringLiteral("none"), DbManager::RekeyState::NoDatabase },
            { QStringLiteral("pending"), DbManager::RekeyState::Pending },
            { QStringLiteral("done"), DbManager::RekeyState::Done },
            { QStringLiteral("locked"), DbManager::RekeyState::Locked } };
        // Each lookup uses up a word until one is left, which then repeats: "locked done" answers
        // Locked once, then Done however often it is asked.
        QStringList found = data.split(QLatin1Char(' '));
        steps.rekeyState = [&] {
            const DbManager::RekeyState state = states.value(found.first());
            if (found.size() > 1) {
                found.removeFirst();
            }
            return state;
        };
        steps.isDbVersionBeforeHipaa = [] { return true; };
        steps.runDialog = [&](bool setMode, bool beforeHipaa) {
            shownMode = setMode ? QStringLiteral("set") : QStringLiteral("enter");
            StartupPasswordCheck::DialogResult r;
            // beforeHipaa is part of the answer so that a check which fails to pass on the true
            // from isDbVersionBeforeHipaa sees a refusal, and the accepting rows fail.
            r.accepted = answer != Cancel && answer != NoDialog && beforeHipaa;
            r.password = answer >= AcceptPassword ? QStringLiteral("sécret") : QString();
            r.savePassword = answer == AcceptPasswordAndSave;
            return r;
        };
        steps.loadPassword = [&] {
            called << QStringLiteral("load");
            return loadOk;
        };
        steps.loadPrevPasswords = [&] {
            called << QStringLiteral("prev");
            return true;
        };
        steps.setUserPassword = [&](const QByteArray& password) {
            // The accented letter makes the encoding count: the local 8-bit form is expected. On a
            // mismatch QCOMPARE leaves just this lambda, so "set" is not logged and decision()
            // carries on, already marked as failed.
            QCOMPARE(password, QStringLiteral("sécret").toLocal8Bit());
            called << QStringLiteral("set");
        };
        steps.savePassword = [&] {
            called << QStringLiteral("save");
            return saveOk;
        };
        // The text is dropped: the rows fix when a warning comes, not its wording.
        steps.warn = [&](const QString&) { called << QStringLiteral("warn"); };

        QCOMPARE(StartupPasswordCheck::run(path, steps), result);
        QCOMPARE(shownMode, mode);
        // Whole maps are compared, so a key written without need fails the row just as a missing
        // one does.
        QCOMPARE(readFlags(path), flags(after));
        QCOMPARE(called.join(QLatin1Char(' ')), calls);
    }
};

QTEST_MAIN(TestStartupPasswordCheck)
#include "tst_startuppasswordcheck.moc"
