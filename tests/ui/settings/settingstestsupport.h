#pragma once

#include "accounttestutils.h"
#include "engine/manager.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/common.h"
#include "trywait.h"

#include <QLineEdit>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

// What the account dialogs' tests share: the real engine on a fresh database with the registry
// fake, and the message boxes answered from a list while their texts are kept.
class MessageBoxes
{
public:
    MessageBoxes()
    {
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            QString text = request.text;
            if (!request.informativeText.isEmpty()) {
                text += QLatin1Char('|') + request.informativeText;
            }
            texts << text;
            titles << request.title;
            requests << request;
            if (onBox) {
                onBox();
            }
            return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
        });
    }
    ~MessageBoxes() { DialogSeam::setMessageBoxResponder({}); }

    QStringList texts;
    QStringList titles;
    QList<DialogSeam::MessageBoxRequest> requests;
    // Answers in order; OK once they run out.
    QList<QMessageBox::StandardButton> answers;
    // Runs when a box is asked, before its answer goes back.
    std::function<void()> onBox;
};

// A field carries the invalid-field mark.
inline bool isMarked(const QWidget* widget)
{
    return widget->styleSheet().contains(QLatin1String(kHighlightedBorderStyle));
}

// The fields among `names` that carry the mark, joined by ",".
inline QString markedFields(const QWidget* window, const QStringList& names)
{
    QStringList marked;
    for (const QString& name : names) {
        const auto* field = window->findChild<QWidget*>(name);
        if (field && isMarked(field)) {
            marked << name;
        }
    }
    return marked.join(QLatin1Char(','));
}

// The facade of a fresh run on a fresh database; null when it did not start.
inline Manager* freshEngine(QScopedPointer<DbTest::TestDbManager>& db, int msec = kTryWaitMs)
{
    DbTest::freshDatabase(db);
    Manager* manager = Manager::instance();
    QSignalSpy started(manager, &Manager::started);
    return started.wait(msec) ? manager : nullptr;
}
