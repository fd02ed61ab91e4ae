#include "mime/inerttextdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextFormat>
#include <QTextObjectInterface>
#include <QUrl>

namespace {
// Qt's image handler reads an image straight from the file its name gives
// when the document has no such resource. This one lets it draw only the
// images the document holds; any other image takes no room and draws nothing.
class HeldImageHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    HeldImageHandler(QTextObjectInterface* qtHandler, QObject* parent)
        : QObject(parent)
        , m_qtHandler(qtHandler)
    { }

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override
    {
        return isHeld(document, format) ? m_qtHandler->intrinsicSize(document, position, format) : QSizeF();
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
        const QTextFormat& format) override
    {
        if (isHeld(document, format)) {
            m_qtHandler->drawObject(painter, rect, document, position, format);
        }
    }

private:
    static bool isHeld(QTextDocument* document, const QTextFormat& format)
    {
        const QString name = format.toImageFormat().name();
        // Compiled-in pictures (":/..." or "qrc:") never come from the disk.
        if (name.startsWith(QLatin1String(":/")) || name.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive)) {
            return true;
        }
        return !name.isEmpty() && document->resource(QTextDocument::ImageResource, QUrl(name)).isValid();
    }

    QTextObjectInterface* const m_qtHandler;
};
} // namespace

InertTextDocument::InertTextDocument(QObject* parent)
    : QTextDocument(parent)
{
    QAbstractTextDocumentLayout* layout = documentLayout();
    if (auto* qtHandler = layout->handlerForObject(QTextFormat::ImageObject)) {
        layout->registerHandler(QTextFormat::ImageObject, new HeldImageHandler(qtHandler, this));
    }
}

QVariant InertTextDocument::loadResource(int /*type*/, const QUrl& /*name*/)
{
    return QVariant();
}

#include "inerttextdocument.moc"
