#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that end a process from outside (SIGTERM at a logout or a shutdown, SIGHUP
// when its terminal or session goes, SIGINT from Ctrl+C) into received() on the thread that made
// it, so that the program ends the way a quit does instead of being cut off. The handler only
// writes the signal's number into a socket pair, which a notifier reads in the event loop. One
// at a time; the destructor puts the earlier handlers back.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // Whether the handlers are in place (a socket pair could be made).
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // Each time one of the signals arrives.
    void received(int signal);

private:
    Q_DISABLE_COPY(QuitSignals)

    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
};
