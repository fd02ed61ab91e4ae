#include "database/logwritevfs.h"

#include "share/tools/log/logger.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QtGlobal>

static Log::Logger l("LogWriteVfs");

namespace {

const char kName[] = "brevant-log-writes";
// The log begins with its header; then come frames: a frame's header, then its page.
const int kLogHeaderBytes = 32;
const int kFrameHeaderBytes = 24;
// A read this far past the end of the last one still goes on from it (a copy of the log reads
// each frame's page, skipping its header).
const int kReadGapBytes = 4096;
// The first stretch read ahead, doubled up to the buffer's size while each is read to its end.
const int kFirstAheadBytes = 8192;

sqlite3_vfs* s_system = nullptr;
sqlite3_vfs s_vfs;
const char* s_name = nullptr;

quint32 bigEndian(const void* bytes)
{
    const auto* b = static_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// Bytes of one range of the log, the newest ones: written by the connection (some of them not yet
// to the system) or read from the system.
struct Range
{
    std::vector<char> bytes;
    sqlite3_int64 start = 0;
    // The part not written yet (empty when both are equal).
    sqlite3_int64 dirtyBegin = 0;
    sqlite3_int64 dirtyEnd = 0;

    sqlite3_int64 end() const { return start + sqlite3_int64(bytes.size()); }
    bool holds(sqlite3_int64 offset, int amount) const
    {
        return !bytes.empty() && offset >= start && offset + amount <= end();
    }
    bool overlaps(sqlite3_int64 offset, int amount) const
    {
        return !bytes.empty() && offset < end() && offset + amount > start;
    }
    // Inside the range, or right after it while it has room.
    bool takes(sqlite3_int64 offset, int amount) const
    {
        return !bytes.empty() && offset >= start && offset <= end()
            && offset + amount - start <= LogWriteVfs::kBufferBytes;
    }
    void put(const void* data, int amount, sqlite3_int64 offset)
    {
        if (bytes.empty()) {
            start = offset;
            bytes.reserve(size_t(LogWriteVfs::kBufferBytes));
        }
        const size_t at = size_t(offset - start);
        if (at + size_t(amount) > bytes.size()) {
            bytes.resize(at + size_t(amount));
        }
        std::memcpy(bytes.data() + at, data, size_t(amount));
        const bool dirty = dirtyEnd > dirtyBegin;
        dirtyBegin = dirty ? std::min(dirtyBegin, offset) : offset;
        dirtyEnd = dirty ? std::max(dirtyEnd, offset + amount) : offset + amount;
    }
    // Writes what is not written yet, and forgets the range.
    int writeOut(sqlite3_file* real)
    {
        int rc = SQLITE_OK;
        if (dirtyEnd > dirtyBegin) {
            rc = real->pMethods->xWrite(real, bytes.data() + (dirtyBegin - start), int(dirtyEnd - dirtyBegin), dirtyBegin);
        }
        bytes.clear();
        dirtyBegin = dirtyEnd = 0;
        return rc;
    }
};

// What one connection appends to the log and has not written yet, and a stretch of the log it read
// ahead (into which it may write too). The two ranges never overlap.
class LogBuffer
{
public:
    LogBuffer(sqlite3_file* real, std::string databasePath)
        : m_real(real)
        , m_databasePath(std::move(databasePath))
    {
    }
    ~LogBuffer() { forget(); }

    int write(const void* data, int amount, sqlite3_int64 offset);
    // `mayReadAhead`: the connection holds a lock of the log, under which the bytes it reads do not
    // change but through its own writes.
    int read(void* data, int amount, sqlite3_int64 offset, bool mayReadAhead);
    // Writes what is not written yet and forgets both ranges.
    int flush();
    const std::string& databasePath() const { return m_databasePath; }

    // Writes what this thread's connection to the database at `databasePath` has collected: before
    // SQLite tells the readers of a transaction, and when the connection gives up the write lock
    // (pages of a transaction taken back must reach the log before another writer appends there).
    // Only the connection that holds the write lock has pages collected, and only its thread
    // writes them.
    static int flushLeft(const std::string& databasePath);

private:
    void learnPageBytes(const void* data, int amount, sqlite3_int64 offset);
    int writeOut(Range& range);
    void keep();
    void forget();

    sqlite3_file* m_real;
    const std::string m_databasePath;
    // The thread that collected the bytes (the connection's), while there are some.
    std::thread::id m_thread;
    Range m_collected;
    Range m_ahead;
    // Where the last read ended: a read that goes on from there reads ahead.
    sqlite3_int64 m_lastReadEnd = -1;
    // How much the last read ahead took, and where that ended.
    int m_aheadBytes = kFirstAheadBytes;
    sqlite3_int64 m_aheadEnd = -1;
    // The log's page size once known; 0 before, -1 when it cannot be read.
    int m_pageBytes = 0;
    // Where the frame that ends a transaction ends, while it is being written; -1 otherwise.
    sqlite3_int64 m_commitEnd = -1;
};

// The buffers holding bytes: for each database at most one holding some not written yet, that of
// its writer, and stretches read ahead.
std::mutex s_leftMutex;
std::vector<LogBuffer*> s_left;

void LogBuffer::forget()
{
    std::lock_guard<std::mutex> lock(s_leftMutex);
    s_left.erase(std::remove(s_left.begin(), s_left.end(), this), s_left.end());
}

void LogBuffer::keep()
{
    std::lock_guard<std::mutex> lock(s_leftMutex);
    m_thread = std::this_thread::get_id();
    if (std::find(s_left.cbegin(), s_left.cend(), this) == s_left.cend()) {
        s_left.push_back(this);
    }
}

int LogBuffer::writeOut(Range& range)
{
    const int rc = range.writeOut(m_real);
    if (rc != SQLITE_OK) {
        l.warn(nullptr) << "int LogBuffer::writeOut(Range &)"
                        << "the log's pages could not be written:" << rc;
    }
    if (m_collected.bytes.empty() && m_ahead.bytes.empty()) {
        forget();
    }
    return rc;
}

int LogBuffer::flush()
{
    const int collected = writeOut(m_collected);
    const int ahead = writeOut(m_ahead);
    return collected != SQLITE_OK ? collected : ahead;
}

int LogBuffer::flushLeft(const std::string& databasePath)
{
    // The writer's, and stretches other connections of the thread read ahead.
    std::vector<LogBuffer*> left;
    {
        std::lock_guard<std::mutex> lock(s_leftMutex);
        for (LogBuffer* buffer : s_left) {
            if (buffer->m_databasePath == databasePath && buffer->m_thread == std::this_thread::get_id()) {
                left.push_back(buffer);
            }
        }
    }
    int rc = SQLITE_OK;
    for (LogBuffer* buffer : left) {
        const int flushed = buffer->flush();
        rc = rc != SQLITE_OK ? rc : flushed;
    }
    return rc;
}

// The page size, from the log's header: written by this connection or, when another one began
// the log, read from the disk.
void LogBuffer::learnPageBytes(const void* data, int amount, sqlite3_int64 offset)
{
    if (offset == 0 && amount >= kLogHeaderBytes) {
        m_pageBytes = int(bigEndian(static_cast<const char*>(data) + 8));
    } else if (m_pageBytes == 0) {
        unsigned char header[kLogHeaderBytes];
        m_pageBytes
            = m_real->pMethods->xRead(m_real, header, kLogHeaderBytes, 0) == SQLITE_OK ? int(bigEndian(header + 8)) : -1;
    }
    if (m_pageBytes < 512 || m_pageBytes > 65536) {
        m_pageBytes = -1;
    }
}

int LogBuffer::write(const void* data, int amount, sqlite3_int64 offset)
{
    Range* into = m_collected.takes(offset, amount) ? &m_collected
        : m_ahead.takes(offset, amount)             ? &m_ahead
                                                    : nullptr;
    if (!into) {
        int rc = writeOut(m_collected);
        if (rc == SQLITE_OK && m_ahead.overlaps(offset, amount)) {
            rc = writeOut(m_ahead);
        }
        if (rc != SQLITE_OK) {
            return rc;
        }
        learnPageBytes(data, amount, offset);
        if (m_pageBytes <= 0 || amount > LogWriteVfs::kBufferBytes) {
            return m_real->pMethods->xWrite(m_real, data, amount, offset);
        }
        into = &m_collected;
        keep();
    } else if (m_pageBytes == 0) {
        // A stretch read ahead before the connection wrote: nothing collected, the system has the header.
        learnPageBytes(data, amount, offset);
    }
    // Growing one range must not reach into the other, whose bytes there would be the older ones.
    Range& other = into == &m_collected ? m_ahead : m_collected;
    if (other.overlaps(offset, amount)) {
        const int rc = writeOut(other);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    into->put(data, amount, offset);
    // The header of the frame that ends a transaction names the file's size in pages. That frame,
    // and every one before it, is written before SQLite tells the readers of the transaction: its
    // header at once (SQLite may write it again alone, with new checksums), its page right after.
    const char* bytes = static_cast<const char*>(data);
    const sqlite3_int64 frameBytes = sqlite3_int64(m_pageBytes) + kFrameHeaderBytes;
    if (m_pageBytes > 0 && offset >= kLogHeaderBytes && (offset - kLogHeaderBytes) % frameBytes == 0 && amount >= 8
        && bigEndian(bytes + 4) != 0) {
        m_commitEnd = offset + frameBytes;
        return flush();
    }
    if (m_commitEnd >= 0 && offset + amount >= m_commitEnd) {
        m_commitEnd = -1;
        return flush();
    }
    return SQLITE_OK;
}

// A commit whose transaction wrote a page twice reads every frame after the first such page
// again, to write the frame's header with new checksums: two calls a page, 700,000 for a whole
// folder's change. A read that goes on where the last one ended reads a whole stretch ahead, and
// the headers written into it go to the log together. A read elsewhere (a writer reading pages an
// earlier transaction left in the log) leaves what is collected: the system has the newest bytes
// there.
int LogBuffer::read(void* data, int amount, sqlite3_int64 offset, bool mayReadAhead)
{
    const bool onward = m_lastReadEnd >= 0 && offset >= m_lastReadEnd && offset - m_lastReadEnd <= kReadGapBytes;
    m_lastReadEnd = offset + amount;
    for (Range* range : { &m_collected, &m_ahead }) {
        if (range->holds(offset, amount)) {
            std::memcpy(data, range->bytes.data() + (offset - range->start), size_t(amount));
            return SQLITE_OK;
        }
    }
    for (Range* range : { &m_collected, &m_ahead }) {
        if (range->overlaps(offset, amount)) {
            const int rc = writeOut(*range);
            if (rc != SQLITE_OK) {
                return rc;
            }
        }
    }
    sqlite3_int64 size = 0;
    if (mayReadAhead && onward && amount <= LogWriteVfs::kBufferBytes / 4) {
        int rc = writeOut(m_ahead);
        if (rc == SQLITE_OK && m_real->pMethods->xFileSize(m_real, &size) == SQLITE_OK && offset + amount <= size) {
            // Twice the stretch while the reads use each one up, a short one again when they stop
            // before its end.
            m_aheadBytes = offset >= m_aheadEnd - amount ? std::min(2 * m_aheadBytes, int(LogWriteVfs::kBufferBytes))
                                                         : kFirstAheadBytes;
            const int length = int(std::min<sqlite3_int64>(std::max(m_aheadBytes, 2 * amount), size - offset));
            // What is collected there is newer than the system's bytes.
            if (m_collected.overlaps(offset, length)) {
                rc = writeOut(m_collected);
            }
            m_ahead.bytes.resize(size_t(length));
            if (rc == SQLITE_OK && m_real->pMethods->xRead(m_real, m_ahead.bytes.data(), length, offset) == SQLITE_OK) {
                m_ahead.start = offset;
                m_aheadEnd = offset + length;
                keep();
                std::memcpy(data, m_ahead.bytes.data(), size_t(amount));
                return SQLITE_OK;
            }
            m_ahead.bytes.clear();
        }
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    return m_real->pMethods->xRead(m_real, data, amount, offset);
}

struct File
{
    sqlite3_file base;
    // The system layer's file, right behind this one.
    sqlite3_file* real;
    // A log's pages not written yet.
    LogBuffer* log;
    // A database's own path, whose log's writer hands over.
    std::string* databasePath;
    // A log and its database's file, of one connection, once SQLite has used both.
    File* pair;
    // The log's locks a database's connection holds (a bit for each).
    unsigned locks;
};

// A log just opened on this thread, whose database SQLite asks for its traits right after.
thread_local File* t_openedLog = nullptr;

File* fileOf(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file);
}

sqlite3_file* realOf(sqlite3_file* file)
{
    return fileOf(file)->real;
}

int flush(File* file)
{
    return file->log ? file->log->flush() : SQLITE_OK;
}

void unpair(File* file)
{
    if (t_openedLog == file) {
        t_openedLog = nullptr;
    }
    if (file->pair) {
        file->pair->pair = nullptr;
        file->pair = nullptr;
    }
}

// ---- The file's methods: the system's, the log's writes collected.

int fileClose(sqlite3_file* file)
{
    File* f = fileOf(file);
    const int flushed = flush(f);
    unpair(f);
    const int rc = f->real->pMethods->xClose(f->real);
    delete f->log;
    f->log = nullptr;
    delete f->databasePath;
    f->databasePath = nullptr;
    return flushed != SQLITE_OK ? flushed : rc;
}

int fileRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
{
    t_openedLog = nullptr;
    File* f = fileOf(file);
    if (f->log) {
        return f->log->read(data, amount, offset, f->pair && f->pair->locks != 0);
    }
    return f->real->pMethods->xRead(f->real, data, amount, offset);
}

int fileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    t_openedLog = nullptr;
    File* f = fileOf(file);
    return f->log ? f->log->write(data, amount, offset) : f->real->pMethods->xWrite(f->real, data, amount, offset);
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    const int rc = flush(fileOf(file));
    return rc != SQLITE_OK ? rc : realOf(file)->pMethods->xTruncate(realOf(file), size);
}

int fileSync(sqlite3_file* file, int flags)
{
    const int rc = flush(fileOf(file));
    return rc != SQLITE_OK ? rc : realOf(file)->pMethods->xSync(realOf(file), flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    const int rc = flush(fileOf(file));
    return rc != SQLITE_OK ? rc : realOf(file)->pMethods->xFileSize(realOf(file), size);
}

int fileLock(sqlite3_file* file, int lock)
{
    t_openedLog = nullptr;
    return realOf(file)->pMethods->xLock(realOf(file), lock);
}

int fileUnlock(sqlite3_file* file, int lock)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), lock);
}

int fileCheckReservedLock(sqlite3_file* file, int* out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}

int fileControl(sqlite3_file* file, int op, void* argument)
{
    return realOf(file)->pMethods->xFileControl(realOf(file), op, argument);
}

int fileSectorSize(sqlite3_file* file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}

// SQLite asks the database's file for its traits right after opening its log: the two are paired.
int fileDeviceCharacteristics(sqlite3_file* file)
{
    File* f = fileOf(file);
    File* log = t_openedLog;
    t_openedLog = nullptr;
    if (log && f->databasePath && !f->pair && !log->pair && log->log->databasePath() == *f->databasePath) {
        f->pair = log;
        log->pair = f;
    }
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
    const sqlite3_io_methods* methods = realOf(file)->pMethods;
    return methods->iVersion >= 2 && methods->xShmMap ? methods->xShmMap(realOf(file), region, size, extend, memory)
                                                       : SQLITE_IOERR_SHMMAP;
}

int fileShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    t_openedLog = nullptr;
    File* f = fileOf(file);
    const sqlite3_io_methods* methods = f->real->pMethods;
    if (methods->iVersion < 2 || !methods->xShmLock) {
        return SQLITE_IOERR_SHMLOCK;
    }
    // What the connection read ahead of its log holds only under the locks it had.
    if (f->pair) {
        flush(f->pair);
    }
    // The log's write lock (the first of the shared locks) is given up: what the writer left goes
    // to the log first.
    if ((flags & SQLITE_SHM_UNLOCK) && (flags & SQLITE_SHM_EXCLUSIVE) && offset == 0 && f->databasePath) {
        LogBuffer::flushLeft(*f->databasePath);
    }
    const int rc = methods->xShmLock(f->real, offset, n, flags);
    if (rc == SQLITE_OK && offset >= 0 && n > 0 && offset + n <= 32) {
        const unsigned bits = ((n == 32 ? 0u : (1u << n)) - 1u) << offset;
        f->locks = (flags & SQLITE_SHM_UNLOCK) ? f->locks & ~bits : f->locks | bits;
    }
    return rc;
}

void fileShmBarrier(sqlite3_file* file)
{
    // A writer tells its readers of a transaction between two barriers.
    if (fileOf(file)->databasePath) {
        LogBuffer::flushLeft(*fileOf(file)->databasePath);
    }
    const sqlite3_io_methods* methods = realOf(file)->pMethods;
    if (methods->iVersion >= 2 && methods->xShmBarrier) {
        methods->xShmBarrier(realOf(file));
    }
}

int fileShmUnmap(sqlite3_file* file, int deleteFlag)
{
    // The connection's locks of the log go with its map.
    File* f = fileOf(file);
    if (f->pair) {
        flush(f->pair);
    }
    f->locks = 0;
    const sqlite3_io_methods* methods = realOf(file)->pMethods;
    return methods->iVersion >= 2 && methods->xShmUnmap ? methods->xShmUnmap(realOf(file), deleteFlag) : SQLITE_OK;
}

int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer)
{
    const sqlite3_io_methods* methods = realOf(file)->pMethods;
    if (methods->iVersion >= 3 && methods->xFetch && !fileOf(file)->log) {
        return methods->xFetch(realOf(file), offset, amount, pointer);
    }
    *pointer = nullptr;
    return SQLITE_OK;
}

int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer)
{
    const sqlite3_io_methods* methods = realOf(file)->pMethods;
    return methods->iVersion >= 3 && methods->xUnfetch ? methods->xUnfetch(realOf(file), offset, pointer)
                                                        : SQLITE_OK;
}

const sqlite3_io_methods kMethods = { 3, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock,
    fileUnlock, fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, fileShmMap,
    fileShmLock, fileShmBarrier, fileShmUnmap, fileFetch, fileUnfetch };

// ---- The layer: the system's, its files wrapped.

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    File* f = fileOf(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->real->pMethods = nullptr;
    f->log = nullptr;
    f->databasePath = nullptr;
    f->pair = nullptr;
    f->locks = 0;
    t_openedLog = nullptr;
    // Opened through the default layer of the moment (a test's watching one sits there), when its
    // files fit in the room this layer keeps for them.
    sqlite3_vfs* under = sqlite3_vfs_find(nullptr);
    if (!under || under->szOsFile > s_system->szOsFile) {
        under = s_system;
    }
    const int rc = under->xOpen(under, name, f->real, flags, outFlags);
    f->base.pMethods = f->real->pMethods ? &kMethods : nullptr;
    if (rc != SQLITE_OK || !f->base.pMethods || !name) {
        return rc;
    }
    const std::string path(name);
    const std::string logSuffix("-wal");
    if (flags & SQLITE_OPEN_MAIN_DB) {
        f->databasePath = new std::string(path);
    } else if ((flags & SQLITE_OPEN_WAL) && path.size() > logSuffix.size()
        && path.compare(path.size() - logSuffix.size(), logSuffix.size(), logSuffix) == 0) {
        f->log = new LogBuffer(f->real, path.substr(0, path.size() - logSuffix.size()));
        t_openedLog = f;
    }
    return rc;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDirectory)
{
    return s_system->xDelete(s_system, name, syncDirectory);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return s_system->xAccess(s_system, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return s_system->xFullPathname(s_system, name, size, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return s_system->xDlOpen(s_system, name);
}

void vfsDlError(sqlite3_vfs*, int size, char* message)
{
    s_system->xDlError(s_system, size, message);
}

void (*vfsDlSym(sqlite3_vfs*, void* library, const char* symbol))(void)
{
    return s_system->xDlSym(s_system, library, symbol);
}

void vfsDlClose(sqlite3_vfs*, void* library)
{
    s_system->xDlClose(s_system, library);
}

int vfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return s_system->xRandomness(s_system, size, out);
}

int vfsSleep(sqlite3_vfs*, int microseconds)
{
    return s_system->xSleep(s_system, microseconds);
}

int vfsCurrentTime(sqlite3_vfs*, double* now)
{
    return s_system->xCurrentTime(s_system, now);
}

int vfsGetLastError(sqlite3_vfs*, int size, char* out)
{
    return s_system->xGetLastError ? s_system->xGetLastError(s_system, size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
{
    return s_system->xCurrentTimeInt64(s_system, now);
}

int vfsSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call)
{
    return s_system->xSetSystemCall(s_system, name, call);
}

sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs*, const char* name)
{
    return s_system->xGetSystemCall(s_system, name);
}

const char* vfsNextSystemCall(sqlite3_vfs*, const char* name)
{
    return s_system->xNextSystemCall(s_system, name);
}

void registerLayer()
{
    s_system = sqlite3_vfs_find(nullptr);
    if (!s_system || s_system->iVersion < 3 || !s_system->xCurrentTimeInt64 || !s_system->xSetSystemCall) {
        l.warn(nullptr) << "void registerLayer()"
                        << "the system's file layer is not the one expected; the log is written as SQLite writes it";
        return;
    }
    s_vfs = *s_system;
    s_vfs.szOsFile = int(sizeof(File)) + s_system->szOsFile;
    s_vfs.pNext = nullptr;
    s_vfs.zName = kName;
    s_vfs.pAppData = nullptr;
    s_vfs.xOpen = vfsOpen;
    s_vfs.xDelete = vfsDelete;
    s_vfs.xAccess = vfsAccess;
    s_vfs.xFullPathname = vfsFullPathname;
    s_vfs.xDlOpen = vfsDlOpen;
    s_vfs.xDlError = vfsDlError;
    s_vfs.xDlSym = vfsDlSym;
    s_vfs.xDlClose = vfsDlClose;
    s_vfs.xRandomness = vfsRandomness;
    s_vfs.xSleep = vfsSleep;
    s_vfs.xCurrentTime = vfsCurrentTime;
    s_vfs.xGetLastError = vfsGetLastError;
    s_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    s_vfs.xSetSystemCall = vfsSetSystemCall;
    s_vfs.xGetSystemCall = vfsGetSystemCall;
    s_vfs.xNextSystemCall = vfsNextSystemCall;
    if (sqlite3_vfs_register(&s_vfs, 0) == SQLITE_OK) {
        s_name = kName;
    } else {
        l.warn(nullptr) << "void registerLayer()"
                        << "the file layer could not be registered";
    }
}

} // namespace

const char* LogWriteVfs::name()
{
    static std::once_flag once;
    std::call_once(once, registerLayer);
    return s_name;
}
