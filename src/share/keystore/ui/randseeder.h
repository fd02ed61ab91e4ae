#pragma once

#include <QMap>
#include <QObject>

class QWidget;

// Turns mouse movements over a set of widgets into seed data for OpenSSL's
// process-wide random generator.
class RandSeeder : public QObject
{
    Q_OBJECT

public:
    RandSeeder();

    void startSeeding(const QList<QWidget*>& widgets, int target);
    void stop();
    bool isCompleted() const { return m_count >= m_target; }
    int count() const { return m_count; }
    int target() const { return m_target; }

    // The 32-bit value fed for one movement: v mixed with the pointer position
    // by subtraction (r = 2), addition (r = 1) or multiplication (r = 0).
    static qint32 mix(qint32 v, int r, int x, int y);

signals:
    void step();
    void stopped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMap<QWidget*, bool> m_watched;
    int m_count = 0;
    int m_target = kMinimumTarget;

    static const int kMinimumTarget = 512;
};
