/*
 * Checks the category logger from the level to the finished line: which flags a level switches on,
 * how a name is split into parent categories that hand their level down, and what text and Qt
 * message type come out. While a test runs, capture() is the Qt message handler, so lines land in
 * two global lists instead of on the console. init() empties these lists but leaves categories and
 * their levels alone, so tests that log set the level they need first.
 */
#include "share/tools/log/logger.h"

#include <QAbstractSocket>
#include <QRegularExpression>
#include <QtTest>

namespace {
// Both lists grow together in capture(), so an index refers to the same message in each. They are
// global because a Qt message handler is a plain function and cannot carry state.
QStringList g_lines;
QList<QtMsgType> g_types;

void capture(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    g_lines.append(msg);
    g_types.append(type);
}

// The values differ from the positions, so a printed 7 can only be the value of Second, whose
// position would be 1.
enum class SampleCode { First = 3, Second = 7 };

// Flags add up as the level rises: level 2 gives info and warn, level 3 adds nothing, level 4 adds
// error, and debug and trace follow at 5 and 6.
void expectFlags(const Log::LoggerData* data, int level)
{
    QCOMPARE(data->isInfo(), level > 0);
    QCOMPARE(data->isWarn(), level > 1);
    QCOMPARE(data->isError(), level > 3);
    QCOMPARE(data->isDebug(), level > 4);
    QCOMPARE(data->isTrace(), level > 5);
}
} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_lines.clear();
        g_types.clear();
        // The handler replaced here goes back in cleanup(), which Qt Test also runs after a failed
        // test; otherwise later messages would still end up in the lists.
        m_previous = qInstallMessageHandler(capture);
    }
    void cleanup() { qInstallMessageHandler(m_previous); }

    void levelSetsSixFlags_data()
    {
        QTest::addColumn<int>("level");
        for (int level = Log::NONE; level <= Log::ALL; ++level) {
            // The labels are indexed by level, so the table needs an entry for each value from
            // NONE to ALL.
            QTest::newRow(Log::levelLabels[level]) << level;
        }
    }
    void levelSetsSixFlags()
    {
        QFETCH(int, level);
        Log::Logger logger(QStringLiteral("FlagTable%1").arg(level));
        logger.setLevel(static_cast<Log::Level>(level));
        expectFlags(Log::LoggerData::getLoggerData(logger.name()), level);
    }

    void rootDefaultsAndBlankNames()
    {
        Log::LoggerData* root = Log::LoggerData::getRootLoggerData();
        QCOMPARE(Log::LoggerData::getLoggerData(QString()), root);
        QCOMPARE(Log::LoggerData::getLoggerData(QStringLiteral("  \t ")), root);
        // A blank name leads to the root category, but the root is not kept in the map under an
        // empty key.
        QVERIFY(!Log::getLoggerDataMap().get(QString()));
        QVERIFY(root->cid().isEmpty());
    }

    void categoryTreeCarriesLevels()
    {
        Log::Logger handler(QStringLiteral("Tree::V2::Handler"));
        // Looked up with get(), which returns null for an unknown name, so this shows that making
        // the handler's category made its ancestors as well.
        Log::LoggerData* v2 = Log::getLoggerDataMap().get(QStringLiteral("Tree::V2"));
        Log::LoggerData* top = Log::getLoggerDataMap().get(QStringLiteral("Tree"));
        QVERIFY(v2);
        QVERIFY(top);
        QVERIFY(top->children().contains(v2));

        // The temporary Logger is gone after this statement, but the level stays with the category
        // and reaches the whole subtree.
        Log::Logger(QStringLiteral("Tree")).setLevel(Log::TRACE);
        expectFlags(top, Log::TRACE);
        expectFlags(v2, Log::TRACE);
        QVERIFY(handler.isTrace());

        // Created later: takes its parent's flags at creation.
        Log::Logger later(QStringLiteral("Tree::Later"));
        QVERIFY(later.isTrace());
        Log::Logger(QStringLiteral("Tree")).setLevel(Log::ERROR);
        // Taking the parent's flags at creation is not a one-time copy: a later change of the
        // parent has to arrive here too.
        QVERIFY(!later.isTrace());
        expectFlags(Log::LoggerData::getLoggerData(QStringLiteral("Tree::V2::Handler")), Log::ERROR);
    }

    void parentsOfArgumentListsAndTemplates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::newRow("argument list") << "Fn(int)"
                                       << "Fn";
        QTest::newRow("template") << "Holder<Value>"
                                  << "Holder";
        // An empty parent stands for the root category.
        QTest::newRow("leading separator") << "::Leading"
                                           << "";
        QTest::newRow("plain") << "Plain"
                               << "";
        // The split is at the last pair of colons, even where pairs overlap: here it starts at
        // index 4, which leaves "Odd:". In the next row it starts at index 3 and leaves "A::".
        QTest::newRow("overlapping colons") << "Odd:::Name"
                                            << "Odd:";
        QTest::newRow("four colons") << "A::::B"
                                     << "A::";
        // The name has 40 separators, but ancestors are kept only down to the 32nd. Its name is 32
        // times "L(" without the last bracket, 63 characters, and the leaf hangs directly below
        // it.
        QTest::newRow("deepest kept ancestor") << QString(QStringLiteral("L(").repeated(40) + QStringLiteral("leaf"))
                                               << QStringLiteral("L(").repeated(32).chopped(1);
    }
    void parentsOfArgumentListsAndTemplates()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        Log::LoggerData* child = Log::LoggerData::getLoggerData(name);
        Log::LoggerData* expected = Log::LoggerData::getLoggerData(parent);
        QVERIFY(expected->children().contains(child));
    }

    void lineFormat_data()
    {
        QTest::addColumn<bool>("withObject");
        QTest::newRow("with object") << true;
        QTest::newRow("without object") << false;
    }
    void lineFormat()
    {
        QFETCH(bool, withObject);
        Log::Logger logger(QStringLiteral("Format::Line"));
        logger.setLevel(Log::DEBUG);
        int object = 0;
        // The five values have to arrive as one message, complete as soon as the statement ends.
        logger.debug(withObject ? &object : nullptr)
            << "literal" << QStringLiteral("text") << 42 << true << SampleCode::Second;
        QCOMPARE(g_lines.size(), 1);
        QCOMPARE(g_types.first(), QtDebugMsg);
        const QString objectPart = withObject ? QStringLiteral("\\(0x[0-9a-f]+\\)") : QString();
        // A literal is printed bare, a QString in quotes, a bool as a word and the enum as its
        // number. Without an object the bracketed address after the category is left out
        // altogether.
        const QRegularExpression pattern(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d: DEBUG 0x[0-9a-f]+ \\[ Format::Line%1 \\] "
                           "literal \"text\" 42 true 7$")
                .arg(objectPart));
        QVERIFY2(pattern.match(g_lines.first()).hasMatch(), qPrintable(g_lines.first()));
    }

    void messageTypePerLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        // INFO is sent as QtDebugMsg, the same type as DEBUG and TRACE, so only the label in the
        // text tells the three apart.
        QTest::newRow("info") << int(Log::INFO) << int(QtDebugMsg) << "INFO";
        QTest::newRow("warn") << int(Log::WARN) << int(QtWarningMsg) << "WARN";
        QTest::newRow("error") << int(Log::ERROR) << int(QtCriticalMsg) << "ERROR";
        QTest::newRow("debug") << int(Log::DEBUG) << int(QtDebugMsg) << "DEBUG";
        QTest::newRow("trace") << int(Log::TRACE) << int(QtDebugMsg) << "TRACE";
    }
    void messageTypePerLevel()
    {
        QFETCH(int, level);
        QFETCH(int, type);
        QFETCH(QString, label);
        Log::Logger logger(QStringLiteral("Types"));
        // With all levels on, the method called decides the label and type, not the category's
        // level.
        logger.setLevel(Log::ALL);
        switch (level) {
        case Log::INFO:
            logger.info(nullptr) << "x";
            break;
        case Log::WARN:
            logger.warn(nullptr) << "x";
            break;
        case Log::ERROR:
            logger.error(nullptr) << "x";
            break;
        case Log::DEBUG:
            logger.debug(nullptr) << "x";
            break;
        default:
            logger.trace(nullptr) << "x";
            break;
        }
        QCOMPARE(g_lines.size(), 1);
        QCOMPARE(int(g_types.first()), type);
        QVERIFY(g_lines.first().contains(QStringLiteral(": %1 ").arg(label)));
    }

    void disabledLevelEmitsNothing()
    {
        Log::Logger logger(QStringLiteral("Quiet"));
        // INFO is the lowest level that prints, so even errors stay silent here; they need a
        // higher level. NONE then silences info as well.
        logger.setLevel(Log::INFO);
        logger.warn(this) << "not shown" << QStringLiteral("x");
        logger.error(this) << "not shown";
        logger.debug(this) << "not shown";
        logger.trace(this) << "not shown";
        QVERIFY(g_lines.isEmpty());
        logger.setLevel(Log::NONE);
        logger.info(this) << "not shown";
        QVERIFY(g_lines.isEmpty());
    }

    void platformEnumsKeepTheirForm()
    {
        Log::Logger logger(QStringLiteral("Enums"));
        logger.setLevel(Log::DEBUG);
        // QDebug prints Qt's own registered enums by name, and the logger must keep that form,
        // unlike SampleCode, which comes out as a number. Only the end is compared, so a scope
        // before the name does not matter.
        logger.debug(nullptr) << QAbstractSocket::ConnectionRefusedError;
        QCOMPARE(g_lines.size(), 1);
        QVERIFY2(g_lines.first().endsWith(QStringLiteral("ConnectionRefusedError")), qPrintable(g_lines.first()));
    }

private:
    QtMessageHandler m_previous = nullptr;
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
