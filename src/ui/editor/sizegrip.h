#pragma once

#include <QSizeGrip>

// The resize overlay's grip: reports when the drag ends.
class SizeGrip : public QSizeGrip
{
    Q_OBJECT

public:
    explicit SizeGrip(QWidget* parent);

signals:
    void resizeFinished();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
