#pragma once

#include "share/registry/accounttype.h"

#include <QString>

#include <functional>

class QWidget;

// Asks the registry for the type of an account about to be stored, on a pooled thread behind a
// busy dialog over `window`. While the type is not told (the look-up failed, or a service address
// is not registered) the user is asked to Retry, which asks the registry again, or Cancel.
// `done` gets the type told, or the last one not told after Cancel; nothing once `window` is gone.
// With `abandoned`, the busy dialog has a Cancel that stops waiting: `done` is not called then,
// `abandoned` is.
void lookUpAccountTypeToStore(QWidget* window, const QString& address, const std::function<void(AccountType)>& done,
    const std::function<void()>& abandoned = std::function<void()>());
