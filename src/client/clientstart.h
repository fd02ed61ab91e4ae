#pragma once

#include "ui/mainwindow/startuppasswordcheck.h"

#include <QString>

#include <functional>

class MainWindow;
class QtSingleApplication;

// What the client does once its application object exists: names the application, hands over to
// an instance already running (or, when that one is ending, waits for its end and runs in its
// place), lets the application password gate the rest, prepares logging
// and the folders, runs the main window (and with it the engine) until a quit, and then ends in
// order. From the password dialog on, SIGTERM, SIGHUP and SIGINT end it as its Quit does, without
// a question. main() runs it; so do test programs, with their own options.
class ClientStart
{
public:
    struct Options
    {
        // Where config.cfg is read; empty: beside the executable.
        QString configDir;
        // Answers the application password's dialog in its place; empty: the dialog asks.
        std::function<StartupPasswordCheck::DialogResult(bool setMode, bool dbVersionBeforeHipaa)> passwordDialog;
        // Called with the main window just before the event loop runs.
        std::function<void(MainWindow*)> windowMade;
        // How long a later start waits for an instance that is ending before it gives up: well
        // beyond the grace a further signal gives an end.
        int endingWaitMs = 60000;
    };

    // The process's exit code.
    static int run(QtSingleApplication& app);
    static int run(QtSingleApplication& app, const Options& options);
};
