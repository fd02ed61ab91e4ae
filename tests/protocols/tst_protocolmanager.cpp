/*
 * Checks ProtocolManager's error texts, its clean-up of server replies and the passing of its
 * error type through queued calls. Each slot ending in _data fills a table, and the test slot of
 * the same name runs once per row and fetches the columns by name, so column names and types must
 * agree in both. The last test has no table: it posts a call to a slot of the test object itself
 * and waits for the field which that slot writes.
 */
#include "protocols/protocolmanager.h"
#include "trywait.h"

#include <QMetaType>
#include <QtTest>

class TestProtocolManager : public QObject
{
    Q_OBJECT

private slots:
    void errorTexts_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "No error";
        QTest::newRow("1") << 1 << "Internal error occurred";
        QTest::newRow("2") << 2
                           << "Connection error occurred - check server name, port and security type. Also check "
                              "your internet connection. ";
        QTest::newRow("3") << 3 << "Ssl handshake error occurred";
        QTest::newRow("4") << 4 << "User authentication error occurred - check login and password";
        QTest::newRow("5") << 5 << "Mail server abort command";
        QTest::newRow("6") << 6 << "Mail server abort command timed out";
        QTest::newRow("7") << 7 << "Command failed on server side";
        // 8 and -1 lie just outside the run 0 to 7 that has messages; the cast in errorTexts()
        // lets such integers reach errorText() too.
        QTest::newRow("8") << 8 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void errorTexts()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QCOMPARE(ProtocolManager::errorText(static_cast<ProtocolManager::ProtocolError>(error)), text);
    }

    // A server's reply as the failure texts quote it: every character of it on one line, cut
    // between characters, with nothing that breaks the line or turns the text around it.
    void serverWords_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("words");
        const QString replacement(QChar::ReplacementCharacter);
        QTest::newRow("as sent") << QByteArray("-ERR [AUTH] Authentication failed.\r\n")
                                 << "-ERR [AUTH] Authentication failed.";
        // The length is given because a QByteArray built from a plain literal ends at the first
        // NUL. 35 covers the 17 bytes before it, the NUL itself and the 17 after it.
        QTest::newRow("after a NUL") << QByteArray("-ERR [AUTH] wrong\0 password for joe", 35)
                                     << "-ERR [AUTH] wrong" + replacement + " password for joe";
        // The literal is split after \x85 because a hex escape takes in every hex digit that
        // follows, and the next letter is an f.
        QTest::newRow("line ends and separators are blanks") << QByteArray("a\r\n b\tc\vd\fe\xc2\x85"
                                                                           "f\xe2\x80\xa8g\xe2\x80\xa9h  i")
                                                             << "a b c d e f g h i";
        QTest::newRow("other controls") << QByteArray(
            "a\x01"
            "b\x1b[31mc\x7f"
            "d\xc2\x9b"
            "e") << "a" + replacement + "b" + replacement + "[31mc" + replacement + "d" + replacement + "e";
        QTest::newRow("direction controls") << QByteArray("abc \xe2\x80\xae"
                                                          "fed\xe2\x80\xac \xe2\x81\xa7x\xe2\x81\xa9 \xe2\x80\x8fy")
                                            << "abc " + replacement + "fed" + replacement + " " + replacement + "x"
                + replacement + " " + replacement + "y";
        QTest::newRow("not UTF-8") << QByteArray("-ERR mot de passe erron\xe9")
                                   << "-ERR mot de passe erron" + replacement;
        // The limit is 200 UTF-16 units and this character needs two. After 199 letters it would
        // end at 201, so both halves go; keeping one would leave a lone surrogate.
        QTest::newRow("cut before a pair that does not fit")
            << QByteArray(199, 'x') + "\xf0\x9f\x98\x80" << QString(199, QLatin1Char('x'));
        QTest::newRow("a pair that fits stays") << QByteArray(198, 'x')
                + "\xf0\x9f\x98\x80y" << QString(198, QLatin1Char('x')) + QString::fromUtf8("\xf0\x9f\x98\x80");
        // Blanks must be collapsed before the length is counted: cutting first would keep 150
        // blanks and only 50 letters.
        QTest::newRow("cut after the blanks collapsed")
            << QByteArray(150, ' ') + QByteArray(250, 'x') << QString(200, QLatin1Char('x'));
        // The run of blanks shrinks to one, which would be unit 200 and the last one kept, so it
        // is dropped and 199 letters remain.
        QTest::newRow("no blank left at the cut") << QByteArray(199, 'x') + " \t y" << QString(199, QLatin1Char('x'));
    }
    void serverWords()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, words);
        QCOMPARE(ProtocolManager::serverWords(reply), words);
    }

    void errorTravelsThroughQueuedCalls()
    {
        ProtocolManager manager(7);
        QCOMPARE(manager.profileId(), 7);
        QVERIFY(QMetaType::type("ProtocolManager::ProtocolError") != QMetaType::UnknownType);

        // A queued call by signature copies the argument through the registered type.
        QVERIFY(QMetaObject::invokeMethod(
            this, "receive", Qt::QueuedConnection, Q_ARG(ProtocolManager::ProtocolError, ProtocolManager::AuthError)));
        // The call has only been posted so far, so the field still holds -1; the macro runs the
        // event loop until the value matches or the wait times out.
        QTRY_COMPARE(m_received, int(ProtocolManager::AuthError));
    }

public slots:
    // Has to stay a slot or be otherwise invokable, because invokeMethod() looks it up at run time
    // by name and parameter type.
    void receive(ProtocolManager::ProtocolError error) { m_received = error; }

private:
    int m_received = -1;
};

QTEST_GUILESS_MAIN(TestProtocolManager)
#include "tst_protocolmanager.moc"
