#pragma once

#include "mime/bodystreamdecoder.h"
#include "mime/mimestructure.h"
#include "mime/mimetree.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class CryptFileDevice;
class QIODevice;

// Reads a message once, line by line as its text arrives, and records its MIME tree
// (MimeTree): the message's header, every part's header and place, the decoded body of every
// text part, and, when cutting, the decoded body of every file part in a new stored file of its
// own. Optionally the lines go on to an output as the decrypted message file holds them: every
// line ended by CR LF, the body of a part cut out replaced by its placeholder ("attach", LF, the
// Base64 of the file's absolute path, CR LF). Memory stays bounded by one block, one line piece
// and one buffer of file bytes, besides the text parts' bodies.
class MimeSplitter : private MimeStructure::Listener
{
public:
    // `cut`: file parts go into new stored files, encrypted under `password` and `salt` (plain
    // when they are empty); otherwise file parts are only recorded.
    explicit MimeSplitter(bool cut, const QByteArray& password = QByteArray(), const QByteArray& salt = QByteArray());
    ~MimeSplitter() override;
    MimeSplitter(const MimeSplitter&) = delete;
    MimeSplitter& operator=(const MimeSplitter&) = delete;

    void setOutput(QIODevice* output) { m_output = output; }
    // Reading stops at the next line once the flag is set.
    void setStopFlag(const std::atomic_bool* stop) { m_stop = stop; }

    // Reads the complete lines of `buffer` (all of it at `endOfInput`) and removes them. False once
    // a write failed (the reading goes on) or when the stop flag ended it.
    bool add(QByteArray* buffer, bool endOfInput);
    // After the last add(): ends the parts still open. False when a write failed.
    bool finish();
    // A write to the output or to a stored file failed (the part's file is then left out).
    bool failed() const { return m_failed; }
    MimeTree takeTree() { return std::move(m_tree); }
    // Removes every stored file this reading made: nothing will reference them.
    void removeFiles();

private:
    struct Open
    {
        int part; // index in the tree
        bool delimited; // a delimiter of its own (not the close) came: its preamble is no text
    };

    void headerLine(const MimePartHeader& part, const char* data, int length, bool lineStarts, bool lineEnds) override;
    // A line (or piece) of the message's own header into the tree, whole lines only.
    void keepHeaderLine(const char* data, int length, bool lineStarts, bool lineEnds);
    void partStarted(const MimePartHeader& part, bool atEmptyLine) override;
    void bodyLine(const char* data, int length, bool lineStarts, bool lineEnds) override;
    void otherLine(const char* data, int length, bool lineStarts, bool lineEnds) override;
    void delimiter(const char* data, int length, int index, bool close) override;

    void addBody(const char* data, int length, bool lineEnds);
    void endLeaf();
    // The multipart ended; without a delimiter of its own it had no parts, and its preamble is
    // its body, read as a leaf of the type it names.
    void endOpen();
    bool startFile(int part);
    void endFile();
    void writeFileBuffer();
    void write(const char* data, int length, bool lineEnds);

    MimeStructure m_structure { this };
    MimeLineCutter m_cutter;
    MimeTree m_tree;
    std::vector<Open> m_open;
    const bool m_cut;
    QByteArray m_password;
    QByteArray m_salt;
    QIODevice* m_output = nullptr;
    const std::atomic_bool* m_stop = nullptr;
    bool m_failed = false;
    bool m_finishing = false;

    // Where the header line being kept begins in the tree's header (-1: it is not kept), and
    // whether the field it belongs to is kept so far.
    int m_headerLineStart = -1;
    bool m_headerFieldKept = false;

    // The leaf being read (-1: none); a file part's body goes to m_file, a text part's to m_bytes.
    int m_leaf = -1;
    BodyStreamDecoder m_decoder;
    QByteArray m_bytes;
    std::unique_ptr<CryptFileDevice> m_file;
    int m_filePart = -1;
    bool m_fileFailed = false;
    // The preamble of the innermost multipart before its first delimiter (-1: none).
    int m_preambleOf = -1;
    BodyStreamDecoder m_preambleDecoder;
    QByteArray m_preamble;
};
