/*
 * Relays an event from the bus to the receiver through a signal.
 */
#include "share/bus/subscriptionmanager.h"

SubscriptionManager::SubscriptionManager(QObject* parent)
    : QObject(parent)
{ }

void SubscriptionManager::fireEvent(EventPtr event)
{
    emit eventFired(event);
}
