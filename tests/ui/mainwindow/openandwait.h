#pragma once

#include "trywait.h"
#include "ui/compose/readmailform.h"
#include "ui/mainwindow/mainwindow.h"

#include <QSignalSpy>
#include <QTest>

// Opens the message's read window and waits until it shows the message (it is read off the
// window's thread); the window, or null when it was not shown.
inline ReadMailForm* openAndWait(MainWindow* window, int emailId)
{
    QSignalSpy opened(window, &MainWindow::messageOpened);
    window->openMessage(emailId);
    if (!TryWait::until([&] { return !opened.isEmpty(); }, kTryWaitMs) || !opened.first().at(1).toBool()) {
        return nullptr;
    }
    for (ReadMailForm* form : window->readMailForms()) {
        if (form->getEmailId() == emailId) {
            return form;
        }
    }
    return nullptr;
}
