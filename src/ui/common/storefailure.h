#pragma once

#include <QString>

class QWidget;

// Tells the user that what they asked for did not reach the local database: "what" says what
// failed, in the user's words and with the account where one is concerned; the box adds the
// database's reason and what to do. Call it right after the failure, on the thread that met it.
void showStoreFailure(QWidget* parent, const QString& what);
// The same for a failure met on another thread, with the reason taken there.
void showStoreFailure(QWidget* parent, const QString& what, const QString& reason);
