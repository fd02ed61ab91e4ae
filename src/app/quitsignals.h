#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that end a process from outside (SIGTERM at a logout or a shutdown, SIGHUP
// when its terminal or session goes, SIGINT from Ctrl+C) into received() on the thread that made
// it, so that the program ends the way a quit does instead of being cut off. The handler only
// writes the signal's number into a socket pair, which a notifier reads in the event loop. One
// at a time.
//
// Once the event loop has ended no notifier reads any more: a signal then gives the orderly end
// that follows a grace of 20 seconds, after which the process is ended as that signal ends it by
// default, and from then on the signals have their default action. So a logout's SIGTERM followed
// by SIGHUP lets the orderly end finish, and a process stuck after its loop can still be ended.
// The destructor puts the earlier handlers back, unless the end is under way.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // Whether the handlers are in place (a socket pair could be made).
    bool isInstalled() const { return m_notifier != nullptr; }

    // The event loop has ended: from now on a signal starts the grace period instead of arriving
    // as received(), also one that came meanwhile and was not read. Called by itself when the
    // application is about to quit.
    void setEnding();

    // Tests: the seconds of the grace.
    static void setEndingGrace(int seconds);

signals:
    // Each time one of the signals arrives before the event loop has ended.
    void received(int signal);

private:
    Q_DISABLE_COPY(QuitSignals)

    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
};
