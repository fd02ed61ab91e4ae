#pragma once

#include <QObject>

// Swallows every key press of the object it watches and reports the key instead.
class EventFilter : public QObject
{
    Q_OBJECT

public:
    explicit EventFilter(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void keyPressed(int key);
};
