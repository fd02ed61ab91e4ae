#pragma once

#include "mime/mimestructure.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>

// One part of a message as the reading of its file found it.
struct MimeTreePart
{
    MimePartHeader header;
    MimePartHeader::Role role = MimePartHeader::Text;
    int parent = -1; // the enclosing multipart's index in MimeTree::parts; -1 for the message itself
    // Text and Html: the body without its transfer encoding (its charset is the header's).
    QByteArray body;
    // File: the stored file that holds the decoded body (absolute path); empty when the reading
    // cut no files.
    QString file;
};

// A message's MIME tree as one reading of its file found it (MimeSplitter): the parts with their
// headers, their text or stored file and their place. MimeParser builds the message from it, so
// what the reading cut out is by construction what the message names.
struct MimeTree
{
    QByteArray header; // the message's own header block, every line ended by CR LF (capped)
    QVector<MimeTreePart> parts; // every part in the order it began, the message itself first
    QSet<QString> files; // every stored file the reading made
};
