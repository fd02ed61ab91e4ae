#pragma once

#include <QObject>
#include <QString>

// Progress of one account's fetch or send. Workers hand one per step to a ProgressEvent;
// the engine keeps a long-lived one per account and lets it emit the matching signal.
class Progress : public QObject
{
    Q_OBJECT

public:
    // Fixed underlying type: a value outside the list is valid and publishes nothing.
    enum State : int { ProgressStarted = 0, ProgressFinished = 1, ProgressError = 2, ProgressPercent = 3 };
    enum Direction : int { Incoming = 0, Outgoing = 1 };

    explicit Progress(int profileId, QObject* parent = nullptr);
    ~Progress() override;

    // Records alive in the process: steps travel between threads and are freed by their
    // receiver, so tests count them to prove none is lost or freed twice.
    static int liveCount();

    int profileId() const { return m_profileId; }
    void setProfileId(int profileId) { m_profileId = profileId; }
    int emailId() const { return m_emailId; }
    void setEmailId(int emailId) { m_emailId = emailId; }
    State state() const { return m_state; }
    void setState(State state) { m_state = state; }
    QString errorString() const { return m_errorString; }
    void setErrorString(const QString& errorString) { m_errorString = errorString; }
    int progressPercent() const { return m_progressPercent; }
    void setProgressPercent(int percent) { m_progressPercent = percent; }
    Direction direction() const { return m_direction; }
    void setDirection(Direction direction) { m_direction = direction; }

    void copy(Progress* other);
    void publish();

signals:
    void networkFinished();
    void incomingProgress(int percent);
    void outgoingProgress(int percent);
    void incomingStarted(int profileId);
    void incomingFinished(int emailId);
    void incomingError(int emailId, QString errorText);
    void outgoingStarted(int profileId);
    void outgoingFinished(int emailId);
    void outgoingError(int emailId, QString errorText);

private:
    int m_profileId;
    int m_emailId = 0;
    State m_state = ProgressFinished;
    QString m_errorString;
    int m_progressPercent = 0;
    Direction m_direction = Incoming;
};
