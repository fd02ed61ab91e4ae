#pragma once

// A long test's functions spread over several runs of its executable (CTest's "<test>-<k>of<n>"),
// each with its own time limit, which the cores share. BREVANT_TEST_SHARD="k/n" runs the k-th of n
// shares: every test function is in exactly one, so a function added later is never left out.

#include <QApplication>
#include <QMetaMethod>
#include <QStringList>
#include <QtTest>

namespace TestShard {

// The command line with this share's test functions appended; as it was without the variable or
// when functions were named on it.
inline QStringList arguments(const QStringList& given, const QMetaObject* test)
{
    const QStringList share = qEnvironmentVariable("BREVANT_TEST_SHARD").split(QLatin1Char('/'));
    bool kOk = false;
    bool nOk = false;
    const int k = share.value(0).toInt(&kOk);
    const int n = share.value(1).toInt(&nOk);
    if (share.size() != 2 || !kOk || !nOk || n < 1 || k < 1 || k > n) {
        return given;
    }
    static const QStringList kFixtures { QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
        QStringLiteral("init"), QStringLiteral("cleanup") };
    QStringList functions;
    for (int i = test->methodOffset(); i < test->methodCount(); ++i) {
        const QMetaMethod method = test->method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
            && method.parameterCount() == 0 && !name.endsWith(QLatin1String("_data")) && !kFixtures.contains(name)) {
            functions << name;
        }
    }
    QStringList result = given;
    for (int i = k - 1; i < functions.size(); i += n) {
        result << functions.at(i);
    }
    return result;
}

} // namespace TestShard

// QTEST_MAIN, with the share's functions.
#define BREVANT_TEST_SHARDED_MAIN(TestObject)                                                                  \
    int main(int argc, char* argv[])                                                                           \
    {                                                                                                          \
        QApplication app(argc, argv);                                                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                               \
        TestObject tc;                                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                                             \
        return QTest::qExec(&tc, TestShard::arguments(app.arguments(), tc.metaObject()));                      \
    }
