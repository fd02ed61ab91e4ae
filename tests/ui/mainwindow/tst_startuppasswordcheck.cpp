#include "ui/mainwindow/startuppasswordcheck.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
enum Answer { NoDialog, Cancel, AcceptEmpty, AcceptPassword, AcceptPasswordAndSave };

// Flags as "key=value" words, e.g. "ask_password=0 first_start=1".
QVariantMap flags(const QString& words)
{
    QVariantMap map;
    for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        map.insert(word.section(QLatin1Char('='), 0, 0), word.section(QLatin1Char('='), 1) == QLatin1String("1"));
    }
    return map;
}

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
        QTest::addColumn<bool>("migrated");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("loadOk");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveOk");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("calls");

        // migrated, settings before, load ok, dialog answer, save ok ->
        //   result, dialog mode, settings after, outside calls in order
        QTest::newRow("first start, cancel: no password")
            << false << "" << true << int(Cancel) << true << true << "set" << "ask_password=0 save_password=0" << "";
        QTest::newRow("first start, empty password")
            << false << "" << true << int(AcceptEmpty) << true << true << "set" << "ask_password=0 save_password=0"
            << "";
        QTest::newRow("first start, password kept in memory")
            << false << "" << true << int(AcceptPassword) << true << true << "set" << "" << "set";
        QTest::newRow("migrated, no password in use")
            << true << "ask_password=0 save_password=0 first_start=0" << true << int(NoDialog) << true << true << ""
            << "ask_password=0 save_password=0 first_start=0" << "";
        QTest::newRow("migrated, no password, change pending")
            << true << "ask_password=0 save_password=0 password_changed=1 first_start=0" << true << int(NoDialog)
            << true << true << "" << "ask_password=0 save_password=0 password_changed=0 first_start=0" << "prev";
        QTest::newRow("migrated, asked, cancel in enter mode writes nothing")
            << true << "first_start=0" << true << int(Cancel) << true << false << "enter" << "first_start=0" << "";
        QTest::newRow("migrated, asked, password")
            << true << "ask_password=1 first_start=0" << true << int(AcceptPassword) << true << true << "enter"
            << "ask_password=1 first_start=0" << "set";
        QTest::newRow("migrated, asked, change pending, password saved")
            << true << "password_changed=1 first_start=0" << true << int(AcceptPasswordAndSave) << true << true
            << "enter" << "ask_password=0 save_password=1 password_changed=0 first_start=0" << "set prev save";
        QTest::newRow("migrated, asked, save fails")
            << true << "first_start=0" << true << int(AcceptPasswordAndSave) << false << true << "enter"
            << "ask_password=1 save_password=0 first_start=0" << "set save warn";
        QTest::newRow("migrated, first start not yet run: set mode")
            << true << "ask_password=1" << true << int(Cancel) << true << true << "set"
            << "ask_password=0 save_password=0" << "";
        QTest::newRow("migrated, saved password loads")
            << true << "ask_password=0 save_password=1 first_start=0" << true << int(NoDialog) << true << true << ""
            << "ask_password=0 save_password=1 first_start=0" << "load";
        QTest::newRow("migrated, saved password lost, asked")
            << true << "ask_password=0 save_password=1 first_start=0" << false << int(AcceptPassword) << true << true
            << "enter" << "ask_password=1 save_password=1 first_start=0" << "load warn set";
        QTest::newRow("not migrated, saved password loads, ask flag not read")
            << false << "ask_password=1 save_password=1 first_start=0" << true << int(NoDialog) << true << true << ""
            << "ask_password=1 save_password=1 first_start=0" << "load";
        QTest::newRow("not migrated, saved password lost, set mode cancelled")
            << false << "save_password=1 first_start=0" << false << int(Cancel) << true << true << "set"
            << "ask_password=0 save_password=0 first_start=0" << "load warn";
        QTest::newRow("not migrated, change pending: enter mode cancelled")
            << false << "password_changed=1 first_start=0" << true << int(Cancel) << true << false << "enter"
            << "password_changed=1 first_start=0" << "";
        QTest::newRow("not migrated, change to no password pending: nothing asked")
            << false << "ask_password=0 save_password=0 password_changed=1 first_start=0" << true << int(NoDialog)
            << true << true << "" << "ask_password=0 save_password=0 password_changed=0 first_start=0" << "prev";
    }

    void decision()
    {
        QFETCH(bool, migrated);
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
            QSettings settings(path, QSettings::IniFormat);
            const QVariantMap initial = flags(before);
            for (auto it = initial.cbegin(); it != initial.cend(); ++it) {
                settings.setValue(it.key(), it.value());
            }
        }

        QStringList called;
        QString shownMode;
        StartupPasswordCheck::Steps steps;
        steps.isMigrationOccured = [&] { return migrated; };
        steps.isDbVersionBeforeHipaa = [] { return true; };
        steps.runDialog = [&](bool setMode, bool beforeHipaa) {
            shownMode = setMode ? QStringLiteral("set") : QStringLiteral("enter");
            StartupPasswordCheck::DialogResult r;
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
            QCOMPARE(password, QStringLiteral("sécret").toLocal8Bit());
            called << QStringLiteral("set");
        };
        steps.savePassword = [&] {
            called << QStringLiteral("save");
            return saveOk;
        };
        steps.warn = [&](const QString&) { called << QStringLiteral("warn"); };

        QCOMPARE(StartupPasswordCheck::run(path, steps), result);
        QCOMPARE(shownMode, mode);
        QCOMPARE(readFlags(path), flags(after));
        QCOMPARE(called.join(QLatin1Char(' ')), calls);
    }
};

QTEST_MAIN(TestStartupPasswordCheck)
#include "tst_startuppasswordcheck.moc"
