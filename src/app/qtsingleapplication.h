#pragma once

#include "app/instancepeer.h"

#include <QApplication>
#include <QPointer>
#include <QString>

class QWidget;

// The client's application object: one running instance per user and executable. A later
// start finds the running one (isRunning()), hands it a message and ends; the running one
// raises its activation window on that message. Once its event loop has ended an instance no
// longer takes messages: a later start can wait for its end and take its place (takeOver()).
class QtSingleApplication : public QApplication
{
    Q_OBJECT

public:
    // The identity of this executable for the current user.
    QtSingleApplication(int& argc, char** argv, bool gui = true);
    // An identity of the caller's choice (tests).
    QtSingleApplication(const QString& appId, int& argc, char** argv);
    ~QtSingleApplication() override;

    bool isRunning() const;
    // Becomes the running instance once the one that was has ended; true when this is it.
    bool takeOver();
    // One try at handing the message to the running instance.
    InstancePeer::HandOver handOver(const QString& message, int timeout);
    QString id() const;
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const;

signals:
    void messageReceived(const QString& message);
    void dockClicked();

public slots:
    bool sendMessage(const QString& message, int timeout = 5000);
    // Un-minimises, raises and activates the activation window; a hidden window stays hidden.
    void activateWindow();
    void onClickOnDock();

private:
    void sysInit(const QString& appId);

    InstancePeer* m_peer = nullptr;
    QPointer<QWidget> m_activationWindow;
};

// Installs the platform's dock-icon reopen handler where there is a dock; elsewhere the
// running instance is brought forward by a later start's message.
void setupDockClickHandler();
