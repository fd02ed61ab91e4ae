#include "share/tools/inisettings.h"
#include "threadcputime.h"

#include <QDateTime>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += char(i);
    }
    return bytes;
}

// The first bytes a damaged config.cfg crashed the client with (Qt's reader, QtGui loaded).
const QByteArray kCrashingVariant = QByteArray("[Main\r=@Variant(") + QByteArray("\0\0\0\xB7", 4) + "fng)";
} // namespace

// Settings files read by our own reader: what the client writes reads back, in both
// directions with Qt's INI format; damaged values give defaults and survive a rewrite.
class TestIniSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;

    // A file of its own per case: QSettings caches a parsed file by its path.
    QString writeFile(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("%1.ini").arg(++m_files));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(content);
        }
        return path;
    }

    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void clientValuesReadBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("geometry bytes") << "MainWindowGeometry" << QVariant(allBytes());
        QTest::newRow("empty bytes") << "Empty" << QVariant(QByteArray());
        QTest::newRow("bool") << "first_start" << QVariant(false);
        QTest::newRow("int") << "MainWindowViewMode" << QVariant(1);
        QTest::newRow("size in a group") << "RightSplitter/WidgetSize1" << QVariant(QSize(300, -1));
        QTest::newRow("path") << "SpellCheck/dictionaryPath" << QVariant(QStringLiteral("/home/u/dics;a,b=c"));
        QTest::newRow("quotes and escapes") << "text" << QVariant(QStringLiteral(" \"a\\b\"\t\n\r\x01z "));
        QTest::newRow("unicode") << "language" << QVariant(QStringLiteral("de_DE \u00e9\u4e2d\u00ff1"));
        QTest::newRow("at sign") << "at" << QVariant(QStringLiteral("@Variant(x)"));
        QTest::newRow("nul") << "nul" << QVariant(QString(QStringLiteral("a") + QChar(0) + QStringLiteral("1")));
        QTest::newRow("list") << "list" << QVariant(QStringList { QStringLiteral("a"), QStringLiteral(" b,"), QString() });
        QTest::newRow("general group") << "General/x" << QVariant(QStringLiteral("g"));
        QTest::newRow("odd key") << "k\u00e9y %/s p" << QVariant(7);
        QTest::newRow("date as text") << "LastUpdated" << QVariant(QStringLiteral("2026-12-13T10:00:00Z"));
    }
    void clientValuesReadBack()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // Written by Qt (files of earlier versions), read by ours.
        const QString byQt = m_dir.filePath(QStringLiteral("qt-%1.ini").arg(++m_files));
        QSettings(byQt, QSettings::IniFormat).setValue(key, value);
        QSettings ours(byQt, IniSettings::format());
        QCOMPARE(ours.value(key).toString(), value.toString());
        QCOMPARE(ours.value(key).toByteArray(), value.toByteArray());
        QCOMPARE(ours.value(key).toSize(), value.toSize());
        QCOMPARE(ours.value(key).toStringList(), value.toStringList());

        // Written by ours, read by ours and by Qt.
        const QString byUs = m_dir.filePath(QStringLiteral("us-%1.ini").arg(++m_files));
        QSettings(byUs, IniSettings::format()).setValue(key, value);
        QCOMPARE(QSettings(byUs, IniSettings::format()).value(key), ours.value(key));
        QCOMPARE(QSettings(byUs, QSettings::IniFormat).value(key), ours.value(key));
    }

    // Each damaged value gives the reader's default; the rest of the file still reads, and
    // nothing is written while nothing changes.
    void damagedValuesGiveDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        const QVariant fallback(QStringLiteral("default"));
        QTest::newRow("crashing variant") << kCrashingVariant + "\n[Main]\nother=1" << "Main" << fallback;
        QTest::newRow("variant huge count")
            << QByteArray("[Main]\nkey=@Variant(\\0\\0\\0\\xb\\xff\\xff\\xff\\xf0)\nother=1") << "Main/key" << fallback;
        QTest::newRow("variant raw bytes")
            << QByteArray("[Main]\nkey=@Variant(") + QByteArray("\0\0\0\x0b\xff\xff\xff\xf0", 8) + ")\nother=1" << "Main/key" << fallback;
        QTest::newRow("date time stream") << QByteArray("[Main]\nkey=@DateTime(\\0\\0)\nother=1") << "Main/key" << fallback;
        QTest::newRow("bytes unterminated") << QByteArray("[Main]\nkey=@ByteArray(abc\nother=1") << "Main/key" << fallback;
        QTest::newRow("size not numbers") << QByteArray("[Main]\nkey=@Size(a b)\nother=1") << "Main/key" << fallback;
        QTest::newRow("unknown form") << QByteArray("[Main]\nkey=@Font(x)\nother=1") << "Main/key" << fallback;
        QTest::newRow("list with variant")
            << QByteArray("[Main]\nkey=a, @Variant(\\0\\0\\0\\xb)\nother=1") << "Main/key" << fallback;
        QTest::newRow("nul bytes") << QByteArray("[Main]\nkey=8") + QByteArray(2, '\0') + "80\nother=1" << "Main/key"
                                   << QVariant(QStringLiteral("8") + QChar(0) + QChar(0) + QStringLiteral("80"));
        QTest::newRow("1 MB line") << QByteArray("[Main]\nkey=") + QByteArray(1 << 20, 'a') + "\nother=1" << "Main/key"
                                   << QVariant(QString(1 << 20, QLatin1Char('a')));
        QTest::newRow("1 MB of open sections") << QByteArray("[\n").repeated(1 << 19) + "[Main]\nother=1"
                                               << "Main/key" << fallback;
        QTest::newRow("open quote at the end") << QByteArray("[Main]\nother=1\nkey=@Variant(\"\\") << "Main/key"
                                               << fallback;
        // Every key carries its section's name: 1 MB of keys under a long one took minutes and gigabytes.
        QByteArray keys;
        for (int i = 0; keys.size() < (1 << 20); ++i) {
            keys += "k" + QByteArray::number(i) + "=1\n";
        }
        const QByteArray longName(40000, 'S');
        QTest::newRow("1 MB of keys under a long section name")
            << "[" + longName + "]\n" + keys + "[Main]\nother=1" << QString::fromLatin1(longName + "/k1") << fallback;
    }
    void damagedValuesGiveDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        const QString path = writeFile(content);
        const qint64 start = threadCpuNs();
        {
            QSettings settings(path, IniSettings::format());
            QCOMPARE(settings.value(key, QStringLiteral("default")), expected);
            QCOMPARE(settings.value(QStringLiteral("Main/other")).toInt(), 1);
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        // The thread's CPU time, which other work on the machine does not add to. Generous for a
        // sanitised build: 15 s more per MB (a Release build reads 1 MB in under 0.5 s; the
        // quadratic reader took minutes).
        const qint64 took = (threadCpuNs() - start) / 1000000;
        const qint64 limit = 5000 + 15000 * qint64(content.size()) / (1 << 20);
        QVERIFY2(took < limit, qPrintable(QString::number(took)));
        QCOMPARE(contentOf(path), content);
    }

    // A rewrite for another setting keeps the refused value as it was; setting the key itself
    // replaces it.
    void refusedValueSurvivesRewrite()
    {
        const QByteArray damaged("@Variant(\\0\\0\\0\\xb\\xff\\xff\\xff\\xf0)");
        const QString path = writeFile("[Main]\nkey=" + damaged + "\nother=1\n");
        QSettings(path, IniSettings::format()).setValue(QStringLiteral("Main/other"), 2);
        QVERIFY(contentOf(path).contains("\nkey=" + damaged + "\n"));
        QSettings settings(path, IniSettings::format());
        QCOMPARE(settings.value(QStringLiteral("Main/other")).toInt(), 2);
        QVERIFY(!settings.contains(QStringLiteral("Main/key")));
        settings.setValue(QStringLiteral("Main/key"), QStringLiteral("new"));
        settings.sync();
        QVERIFY(!contentOf(path).contains(damaged));
        QCOMPARE(QSettings(path, IniSettings::format()).value(QStringLiteral("Main/key")).toString(),
            QStringLiteral("new"));
    }

    // A section with a name longer than any group of ours is refused whole: its keys give their
    // defaults, and its lines are written back as the file held them, after the other sections.
    void longSectionKeptAsItIs_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArrayList>("kept");
        const QByteArray header = "[" + QByteArray(33, 'L') + "]\n";
        QTest::newRow("plain keys") << header + "a=1\nb=@Variant(x)\n[Main]\nother=1\n"
                                    << QByteArrayList { header + "a=1\nb=@Variant(x)\n" };
        QTest::newRow("escaped blank, quoted line end") << "[Main]\nother=1\n" + header + "a\\ =1\n\"c=d\"=\"x\ny\"\n"
                                                        << QByteArrayList { header + "a\\ =1\n\"c=d\"=\"x\ny\"\n" };
        QTest::newRow("twice, around a short one") << header + "a=1\n[Main]\nother=1\n" + header + "a=2\n"
                                                   << QByteArrayList { header + "a=1\n", header + "a=2\n" };
    }
    void longSectionKeptAsItIs()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArrayList, kept);
        const QString path = writeFile(content);
        {
            QSettings settings(path, IniSettings::format());
            const QString section = QString(33, QLatin1Char('L'));
            QVERIFY(!settings.contains(section + QStringLiteral("/a")));
            QVERIFY(!settings.contains(section + QStringLiteral("/\"c=d\"")));
            QCOMPARE(settings.childGroups(), QStringList { QStringLiteral("Main") });
            settings.setValue(QStringLiteral("Main/other"), 2);
        }
        const QByteArray once = contentOf(path);
        for (const QByteArray& lines : kept) {
            QVERIFY2(once.contains(lines), once.constData());
        }
        // A path of its own: QSettings would answer from the file it read last, not read it again.
        const QString again = writeFile(once);
        QSettings(again, IniSettings::format()).setValue(QStringLiteral("Main/other"), 3);
        QByteArray twice = contentOf(again);
        twice.replace("other=3", "other=2");
        QCOMPARE(twice, once);
    }

    // A group longer than a section name may be is written outside any section, so that it reads back.
    void longGroupWrittenOutsideSections()
    {
        const QString key = QString(33, QLatin1Char('G')) + QStringLiteral("/key");
        const QString path = writeFile(QByteArray());
        QSettings(path, IniSettings::format()).setValue(key, 3);
        QCOMPARE(QSettings(writeFile(contentOf(path)), IniSettings::format()).value(key).toInt(), 3);
    }

    // A refused value written back reads as the same text, so it stays refused and the second
    // rewrite gives the bytes of the first.
    void refusedValueRewriteIsStable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("vertical tab after the value") << QByteArray("[Main]\nother=1\nkey=@ByteArray(a\\x7)\v");
        QTest::newRow("form feed after the value") << QByteArray("[Main]\nkey=@Size(1 2)\f\nother=1");
        QTest::newRow("open quote at the end") << QByteArray("[Main]\nother=1\nkey=@Variant(\"\\");
        QTest::newRow("continuation at the end") << QByteArray("[Main]\nother=1\nkey=@Variant(\\\r");
    }
    void refusedValueRewriteIsStable()
    {
        QFETCH(QByteArray, content);
        const QString path = writeFile(content);
        QSettings(path, IniSettings::format()).setValue(QStringLiteral("Main/other"), 2);
        const QByteArray once = contentOf(path);
        {
            QSettings settings(path, IniSettings::format());
            QVERIFY(!settings.contains(QStringLiteral("Main/key")));
            settings.setValue(QStringLiteral("Main/other"), 3);
        }
        QByteArray twice = contentOf(path);
        twice.replace("other=3", "other=2");
        QCOMPARE(twice, once);
    }
};

QTEST_GUILESS_MAIN(TestIniSettings)
#include "tst_inisettings.moc"
