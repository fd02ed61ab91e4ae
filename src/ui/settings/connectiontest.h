#pragma once

#include "database/connectionsettings.h"
#include "protocols/protocolmanager.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

class QWidget;

// One login test of an account's two servers: the incoming server first, the outgoing one only
// after it passed. The engine's answers carry no request identity, so every test of the process
// runs alone: a test started while another runs waits its turn, and each answer goes to the
// test that asked. With a busy-dialog parent, a window-modal busy dialog shows while it runs; its
// Cancel stops waiting (cancel()).
class ConnectionTest : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionTest(QObject* parent = nullptr);
    ~ConnectionTest() override;

    void setBusyDialogParent(QWidget* parent) { m_busyParent = parent; }
    // Queues the test; false while this object's previous test has not ended.
    bool start(const ConnectionSettings& incoming, const ConnectionSettings& outgoing);
    // Queued or waiting for an answer.
    bool isRunning() const { return m_step != Idle; }
    // Stops the test: its connection closes, the answers still owed are dropped, and neither
    // passed() nor failed() follows.
    void cancel();
    QProgressDialog* busyDialog() const { return m_busy; }
    // What the user reads about the last failed test: the cause in plain words, first, and
    // what to do.
    QString failureText() const { return m_failureText; }
    static QString failureText(const ConnectionSettings& tried, ProtocolManager::ProtocolError error);

signals:
    void passed();
    void failed(ConnectionSettings::Direction direction, ProtocolManager::ProtocolError error);
    void cancelled();

private:
    friend class ConnectionTestRunner;
    enum Step { Idle, Queued, TestingIncoming, TestingOutgoing };

    void begin();
    void answer(ProtocolManager::ProtocolError error, const QString& errorMessage);
    void finish();

    QPointer<QWidget> m_busyParent;
    QPointer<QProgressDialog> m_busy;
    ConnectionSettings m_incoming;
    ConnectionSettings m_outgoing;
    Step m_step = Idle;
    QString m_failureText;
};
