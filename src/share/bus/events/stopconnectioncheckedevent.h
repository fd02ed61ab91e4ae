#pragma once

#include "share/bus/eventbase.h"

// Asks the connection checker to give up the tests it runs: their connections close at once and
// each still answers, as cancelled.
class StopConnectionCheckedEvent : public EventBase
{
    Q_OBJECT

public:
    EventBase* clone() const override { return new StopConnectionCheckedEvent(); }
};
