#pragma once

#include <QTextDocument>

// A text document for message content that loads nothing. Qt's rich-text
// engine opens the local files an HTML text names (style sheet imports,
// backgrounds, images), while parsing and again when it lays out an image:
// a message could make it read any file, or /dev/zero until memory runs out.
// Here only resources added with addResource() and the application's own
// compiled-in pictures show; everything else stays empty.
class InertTextDocument : public QTextDocument
{
public:
    explicit InertTextDocument(QObject* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
