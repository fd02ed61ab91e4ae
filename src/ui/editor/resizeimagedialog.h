#pragma once

#include <QDialog>
#include <QSize>

namespace Ui {
class ResizeImageDialog;
}

// Width and height of an image, 40 to 2000 pixels, with the ratio of the size it
// was given kept on request.
class ResizeImageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ResizeImageDialog(QWidget* parent = nullptr);
    ~ResizeImageDialog() override;

    void setImageSize(const QSize& size);
    int imageWidth() const;
    int imageHeight() const;

public slots:
    void keepRatio(int newValue);

private:
    Ui::ResizeImageDialog* m_ui;
    QSize m_size;
};
