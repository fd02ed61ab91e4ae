/*
 * Checks that a private part is created and destroyed together with its public object and that
 * each can reach the other, with a global count of living private parts as the witness.
 */
#include "qxt/qxtprivate.h"

#include <QtTest>

namespace {
int g_alive = 0;

class Client;

class ClientPrivate : public QxtPrivate<Client>
{
public:
    ClientPrivate() { ++g_alive; }
    ~ClientPrivate() override { --g_alive; }
    Client* owner() { return &qxt_p(); }
    int value = 0;
};

class Client
{
public:
    Client()
        : m_d(this)
    { }
    ClientPrivate& d() { return *m_d; }
    const ClientPrivate* constD() const { return m_d.get(); }

private:
    QxtPrivateInterface<Client, ClientPrivate> m_d;
};
} // namespace

class TestQxtPrivate : public QObject
{
    Q_OBJECT

private slots:
    void privatePartLivesWithItsPublicObject()
    {
        {
            Client a;
            Client b;
            QCOMPARE(g_alive, 2);
            QCOMPARE(a.d().owner(), &a);
            QCOMPARE(b.d().owner(), &b);
            a.d().value = 5;
            QCOMPARE(a.constD()->value, 5);
            QCOMPARE(b.constD()->value, 0);
        }
        // Both clients ended with the inner block, so a private part that outlived its owner would
        // leave the count above zero.
        QCOMPARE(g_alive, 0);
    }
};

QTEST_GUILESS_MAIN(TestQxtPrivate)
#include "tst_qxtprivate.moc"
