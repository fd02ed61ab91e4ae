// The main window's hot keys: help, compose, update, problem report and the two new-account dialogs.
#include "ui/mainwindow/mainwindow.h"

#include <QKeyEvent>
#include <QStandardItemModel>

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    // Ctrl means Control or Meta, so that the Command key serves on macOS as well.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    if (modifiers == Qt::NoModifier) {
        if (event->key() == Qt::Key_F1) {
            showHelp();
        }
        return;
    }
    if (!ctrl) {
        QMainWindow::keyReleaseEvent(event);
        return;
    }
    if (modifiers & ~(Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier)) {
        return;
    }
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_N:
        if (shift) {
            createBrevantAccount();
        } else if (m_accountsTreeModel->rowCount() > 0) {
            showSendMailDialog();
        }
        break;
    case Qt::Key_E:
        if (shift) {
            createExternalAccount();
        }
        break;
    case Qt::Key_U:
        if (!shift) {
            updateMailbox();
        }
        break;
    case Qt::Key_R:
        if (!shift) {
            onSendReportBtnClicked();
        }
        break;
    default:
        break;
    }
}
