/*
 * Shows an animation with a caption. The constructor builds the form and starts the movie; the
 * caption is kept only in the form's label.
 */
#include "progressbar.h"

#include "ui_progressbar.h"

#include <QMovie>

namespace {
const char kBusyAnimation[] = ":/movies/ajax-loader.gif";
const int kAnimationSize = 40;
} // namespace

// Stays outside the namespace above, because Q_INIT_RESOURCE cannot be used inside one.
static void initControlsResources()
{
    // The resources live in a static library: make sure the linker keeps them.
    Q_INIT_RESOURCE(controls);
}

ProgressBar::ProgressBar(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui_ProgressBar)
{
    initControlsResources();
    m_ui->setupUi(this);
    auto* movie = new QMovie(QString::fromLatin1(kBusyAnimation), QByteArray(), m_ui->movieLabel);
    movie->setScaledSize(QSize(kAnimationSize, kAnimationSize));
    m_ui->movieLabel->setMovie(movie);
    movie->start();
}

ProgressBar::~ProgressBar()
{
    // Frees only the struct of pointers; the widgets are children of this one and go with it.
    delete m_ui;
}

void ProgressBar::setLabel(const QString& text)
{
    m_ui->label->setText(text);
}

QString ProgressBar::label() const
{
    return m_ui->label->text();
}
