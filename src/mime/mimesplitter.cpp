#include "mime/mimesplitter.h"

#include "secure/cryptfiledevice.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>

static Log::Logger l("MimeSplitter");

namespace {
// Longer lines go in pieces of this size: the read block.
constexpr int kMaxLine = 819200;
// Decoded file bytes are written once more than this has gathered.
constexpr int kFileFlush = 812900;
// The message's own header is kept up to this size, in whole lines: a line that would pass it is
// not read.
constexpr int kMaxHeader = 1024 * 1024;
} // namespace

MimeSplitter::MimeSplitter(bool cut, const QByteArray& password, const QByteArray& salt)
    : m_cutter(kMaxLine)
    , m_cut(cut)
    , m_password(password)
    , m_salt(salt)
{ }

MimeSplitter::~MimeSplitter() = default;

bool MimeSplitter::add(QByteArray* buffer, bool endOfInput)
{
    const bool going
        = m_cutter.cut(buffer, endOfInput, [this](const char* data, int length, bool lineStarts, bool lineEnds) {
              m_structure.feed(data, length, lineStarts, lineEnds);
              return !(m_stop && *m_stop);
          });
    return going && !m_failed;
}

bool MimeSplitter::finish()
{
    m_finishing = true;
    m_structure.finish();
    if (m_cutter.endedWithLineBreak()) {
        // Only a delimiter takes the line end before it; at the end of the input it is the body's.
        if (m_leaf >= 0) {
            addBody("", 0, true);
        } else if (m_preambleOf >= 0) {
            m_preambleDecoder.add("", 0, true, &m_preamble);
        }
    }
    endLeaf();
    while (!m_open.empty()) {
        endOpen();
    }
    return !m_failed;
}

void MimeSplitter::removeFiles()
{
    m_file.reset();
    for (const QString& path : qAsConst(m_tree.files)) {
        if (!storedFileRelativePath(path).isEmpty()) {
            QFile::remove(path);
        }
    }
    m_tree.files.clear();
    for (MimeTreePart& part : m_tree.parts) {
        part.file.clear();
    }
}

void MimeSplitter::headerLine(const MimePartHeader& part, const char* data, int length, bool lineStarts, bool lineEnds)
{
    if (part.depth == 0 && m_tree.parts.isEmpty()) {
        keepHeaderLine(data, length, lineStarts, lineEnds);
    }
    write(data, length, lineEnds);
}

void MimeSplitter::keepHeaderLine(const char* data, int length, bool lineStarts, bool lineEnds)
{
    QByteArray& header = m_tree.header;
    if (lineStarts) {
        // A folded line continues the field before it; one with no field kept before it (the
        // first line of the header, or the rest of a field dropped) is dropped too.
        const bool folded = length > 0 && (data[0] == ' ' || data[0] == '\t');
        if (!folded) {
            m_headerFieldKept = true;
        }
        m_headerLineStart = m_headerFieldKept ? header.size() : -1;
    }
    if (m_headerLineStart < 0) {
        return;
    }
    // The line comes in pieces: one that does not fit goes whole, with the rest of its field,
    // so that no line is glued to the next and the fields after it are still read.
    if (header.size() + length + 2 > kMaxHeader) {
        header.truncate(m_headerLineStart);
        m_headerLineStart = -1;
        m_headerFieldKept = false;
        return;
    }
    header.append(data, length);
    if (lineEnds) {
        header.append("\r\n", 2);
    }
}

void MimeSplitter::partStarted(const MimePartHeader& part, bool atEmptyLine)
{
    MimeTreePart node;
    node.header = part;
    node.role = part.role();
    node.parent = m_open.empty() ? -1 : m_open.back().part;
    const int index = m_tree.parts.size();
    m_tree.parts.append(node);
    // The decrypted file has the empty line also where the header had none, so that a placeholder
    // or a body stands after it.
    if (atEmptyLine || !m_finishing || (node.role == MimePartHeader::File && m_cut)) {
        write("", 0, true);
    }
    if (node.role == MimePartHeader::Container) {
        m_open.push_back({ index, false });
        m_preambleOf = index;
        m_preambleDecoder.start(part.transferEncoding);
        m_preamble.clear();
        return;
    }
    m_leaf = index;
    m_bytes.clear();
    m_decoder.start(part.transferEncoding);
    if (node.role == MimePartHeader::File && m_cut) {
        startFile(index);
    }
}

void MimeSplitter::bodyLine(const char* data, int length, bool lineStarts, bool lineEnds)
{
    Q_UNUSED(lineStarts)
    if (m_leaf < 0) {
        return;
    }
    if (!m_file) {
        write(data, length, lineEnds);
    }
    addBody(data, length, lineEnds);
}

void MimeSplitter::otherLine(const char* data, int length, bool lineStarts, bool lineEnds)
{
    Q_UNUSED(lineStarts)
    write(data, length, lineEnds);
    if (m_preambleOf >= 0) {
        m_preambleDecoder.add(data, length, lineEnds, &m_preamble);
    }
}

void MimeSplitter::delimiter(const char* data, int length, int index, bool close)
{
    endLeaf();
    // A multipart ended before any delimiter of its own (but its close) has no parts: its preamble
    // stays as its body, with the line end before this delimiter, as readers show it.
    if (m_preambleOf >= 0) {
        m_preambleDecoder.add("", 0, true, &m_preamble);
    }
    while (int(m_open.size()) > index + 1) {
        endOpen();
    }
    if (m_open.size() == size_t(index) + 1) {
        if (close) {
            endOpen();
        } else {
            Open& open = m_open.back();
            open.delimited = true;
            if (m_preambleOf == open.part) {
                m_preambleOf = -1;
                m_preamble.clear();
            }
        }
    }
    write(data, length, true);
}

void MimeSplitter::addBody(const char* data, int length, bool lineEnds)
{
    const MimePartHeader::Role role = m_tree.parts.at(m_leaf).role;
    if (role == MimePartHeader::File && !m_file) {
        return; // not cut: only recorded
    }
    m_decoder.add(data, length, lineEnds, &m_bytes);
    if (m_file && m_bytes.size() > kFileFlush) {
        writeFileBuffer();
    }
}

void MimeSplitter::endLeaf()
{
    if (m_leaf < 0) {
        return;
    }
    m_decoder.finish(&m_bytes);
    if (m_file) {
        endFile();
    } else if (m_tree.parts.at(m_leaf).role != MimePartHeader::File) {
        m_tree.parts[m_leaf].body = std::move(m_bytes);
    }
    m_bytes.clear();
    m_leaf = -1;
}

void MimeSplitter::endOpen()
{
    const Open open = m_open.back();
    m_open.pop_back();
    if (open.delimited || m_preambleOf != open.part) {
        return;
    }
    m_preambleOf = -1;
    m_preambleDecoder.finish(&m_preamble);
    MimeTreePart& part = m_tree.parts[open.part];
    part.header.container = false;
    part.role = part.header.role();
    if (part.role != MimePartHeader::File) {
        part.body = m_preamble;
    } else if (m_cut && startFile(open.part)) {
        m_bytes = m_preamble;
        endFile();
        m_bytes.clear();
    }
    m_preamble.clear();
}

bool MimeSplitter::startFile(int part)
{
    const QString path = newAttachmentPath();
    const QByteArray placeholder = "attach\n" + path.toLocal8Bit().toBase64();
    write(placeholder.constData(), placeholder.size(), true);
    m_file.reset(new CryptFileDevice(path, m_password, m_salt));
    if (path.isEmpty() || !m_file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        l.error(this) << "cannot open the attachment file " << path;
        m_failed = true;
        m_file.reset();
        QFile::remove(path);
        return false;
    }
    m_tree.files.insert(path);
    m_tree.parts[part].file = path;
    m_filePart = part;
    m_fileFailed = false;
    return true;
}

void MimeSplitter::endFile()
{
    writeFileBuffer();
    const bool flushed = m_file->flush();
    m_file->close();
    if (!flushed || m_fileFailed || m_file->hasWriteError()) {
        const QString path = m_file->fileName();
        l.error(this) << "cannot write the attachment file " << path;
        m_failed = true;
        QFile::remove(path);
        m_tree.files.remove(path);
        m_tree.parts[m_filePart].file.clear();
    }
    m_file.reset();
}

void MimeSplitter::writeFileBuffer()
{
    if (!m_bytes.isEmpty() && m_file->write(m_bytes) != m_bytes.size()) {
        m_fileFailed = true;
    }
    m_bytes.clear();
}

void MimeSplitter::write(const char* data, int length, bool lineEnds)
{
    if (!m_output) {
        return;
    }
    if ((length > 0 && m_output->write(data, length) != length) || (lineEnds && m_output->write("\r\n", 2) != 2)) {
        m_failed = true;
    }
}
