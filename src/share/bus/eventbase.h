#pragma once

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

// Base of every event on the bus. The bus matches events by their exact class name and
// hands every subscriber a clone of its own.
class EventBase : public QObject
{
    Q_OBJECT

public:
    EventBase() = default;

    // An independent copy of the same class with the same field values; the caller owns it.
    virtual EventBase* clone() const = 0;
};

using EventPtr = QSharedPointer<EventBase>;
Q_DECLARE_METATYPE(EventPtr)
