#pragma once

#include "share/bus/eventbase.h"

#include <atomic>

// The handle of one subscription. It lives on the bus's thread; unsubscribe() may be called from any thread.
class SubscriptionManager : public QObject
{
    Q_OBJECT

public:
    explicit SubscriptionManager(QObject* parent = nullptr);

    bool isActive() const { return m_active.load(); }
    void unsubscribe() { m_active.store(false); }
    void fireEvent(EventPtr event);

signals:
    void eventFired(EventPtr event);

private:
    std::atomic<bool> m_active { true };
};
