#pragma once

#include <QFrame>
#include <QString>

// A label that draws its text over as many lines as fit and cuts the last one with an ellipsis.
class ElidedLabel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool isElided READ isElided)

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ElidedLabel(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_content; }
    bool isElided() const { return m_elided; }
    // At least one whole line: squeezed below it, the text was cut through the middle.
    QSize minimumSizeHint() const override;

signals:
    void elisionChanged(bool elided);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_content;
    bool m_elided = false;
};
