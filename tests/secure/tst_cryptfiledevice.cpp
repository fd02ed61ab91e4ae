/*
 * Tests encrypted storage through CryptFileDevice and the stream adapter TextStreamBuf. The
 * CryptFileRef functions prepare input or check the stored bytes, so that an error made alike by
 * the device's reading and writing does not go unnoticed. Devices and buffers are put in inner
 * blocks where a test inspects the file afterwards, because their destructors store what is still
 * pending. Rows of a data-driven test share one file name, so a row must cope with, overwrite or
 * delete what the row before it left.
 */
#include "secure/cryptfiledevice.h"
#include "secure/textstreambuf.h"

#include "cryptfiletestutils.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

#include <istream>
#include <memory>
#include <ostream>

using namespace CryptFileRef;

namespace {
const QByteArray kPassword("secret password");
const QByteArray kSalt("12345678extra"); // only the first 8 bytes count

// The same size and seed give the same bytes in every run, so a failure can be repeated. Different
// seeds let a test tell old content from new.
QByteArray pattern(int size, quint32 seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(generator.bounded(256));
    }
    return bytes;
}

// ok tells a refused file from an empty one, since both give an empty result.
QByteArray readAllThrough(const QString& path, const QByteArray& password, const QByteArray& salt, bool* ok)
{
    CryptFileDevice device(path, password, salt);
    *ok = device.open(QIODevice::ReadOnly);
    return *ok ? device.readAll() : QByteArray();
}

// A file whose reads fail once it has handed out `budget` bytes, as a failing disk does.
class FailingReadFile : public QFile
{
public:
    FailingReadFile(const QString& name, qint64 budget)
        : QFile(name)
        , m_left(budget)
    { }

protected:
    // Serves requests until the budget is spent and only then fails: with 100000 left and a long
    // enough file, two requests for 65536 bytes give 65536 and 34464, and the third gives -1.
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_left <= 0) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const qint64 got = QFile::readData(data, qMin(maxSize, m_left));
        m_left -= qMax<qint64>(got, 0);
        return got;
    }

private:
    qint64 m_left;
};

// A file that takes only `budget` bytes and then writes short, as a device running out of room.
class ShortWriteFile : public QFile
{
public:
    ShortWriteFile(const QString& name, qint64 budget)
        : QFile(name)
        , m_left(budget)
    { }

protected:
    // Reports a shortage only through the count: with 1000 left, 3000 bytes offered give 1000, and
    // later calls take nothing. It sets no error of its own, so the caller has to compare counts.
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 taken = QFile::writeData(data, qMin(size, m_left));
        m_left -= qMax<qint64>(taken, 0);
        return taken;
    }

private:
    qint64 m_left;
};

} // namespace

class TestCryptFileDevice : public QObject
{
    Q_OBJECT

private:
    QString path(const QString& name) const { return QDir::current().absoluteFilePath(name); }

private slots:
    // header() relies on this hash, so a wrong variant is caught here and not as a puzzling header
    // mismatch in the other tests.
    void keccakIsPreStandard()
    {
        // Pre-standard Keccak-256 of no bytes; SHA3-256 would give a7ffc6f8...
        QCOMPARE(keccak(QByteArray()).toHex(),
            QByteArray("c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"));
    }

    void goldenRoundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QByteArray>("salt");
        // The sizes lie around the 16-byte block, and the chunks split them differently. For 0
        // bytes the write loop does not run and the chunk has no effect.
        QTest::newRow("0 bytes") << 0 << 1 << kSalt;
        QTest::newRow("3 bytes") << 3 << 3 << kSalt;
        QTest::newRow("16 bytes, one write") << 16 << 16 << kSalt;
        QTest::newRow("16 bytes, one-byte writes") << 16 << 1 << kSalt;
        QTest::newRow("17 bytes") << 17 << 17 << kSalt;
        QTest::newRow("17 bytes, no salt") << 17 << 5 << QByteArray();
        QTest::newRow("1 MiB") << 1024 * 1024 << 1000 << kSalt;
        QTest::newRow("1 MiB, one write") << 1024 * 1024 << 1024 * 1024 << kSalt;
    }
    void goldenRoundTrip()
    {
        QFETCH(int, size);
        QFETCH(int, chunk);
        QFETCH(QByteArray, salt);
        const QString file = path(QStringLiteral("golden"));
        const QByteArray content = pattern(size);
        {
            CryptFileDevice device(file, kPassword, salt);
            // Truncate is needed: the row without a salt opens the file that the previous row
            // stored under kSalt, and WriteOnly alone refuses a file with another header.
            QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(device.isEncrypted());
            for (int offset = 0; offset < size; offset += chunk) {
                QCOMPARE(device.write(content.mid(offset, chunk)), qint64(qMin(chunk, size - offset)));
            }
            QCOMPARE(device.size(), qint64(size));
        }
        const QByteArray bytes = readFile(file);
        // Content is padded to the next full block, with a whole block added when it already ends
        // on one: 3 bytes give 128 + 16, while 16 and 17 both give 128 + 32. Empty content gives
        // the header alone.
        QCOMPARE(bytes.size(), 128 + (size == 0 ? 0 : size / 16 * 16 + 16));
        QCOMPARE(bytes.left(128).toHex(), header(kPassword, salt).toHex());
        QByteArray plain;
        QVERIFY(decryptFile(file, kPassword, salt, &plain));
        QCOMPARE(plain, content);
        if (size % 16 == 0 && size > 0) {
            // ECB encrypts equal blocks alike, so a block of nothing but padding always looks like
            // the encrypted empty body.
            QCOMPARE(bytes.right(16), encryptBody(QByteArray(), kPassword, salt));
        }

        bool ok = false;
        QCOMPARE(readAllThrough(file, kPassword, salt, &ok), content);
        QVERIFY(ok);
    }

    void readsFilesWrittenElsewhere_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("5") << 5;
        QTest::newRow("32") << 32;
        QTest::newRow("100000") << 100000;
    }
    void readsFilesWrittenElsewhere()
    {
        QFETCH(int, size);
        const QString file = path(QStringLiteral("foreign"));
        const QByteArray content = pattern(size, 7);
        QByteArray foreign = header(kPassword, kSalt);
        foreign[1] = char(0x07); // the version byte is not checked
        QVERIFY(writeFile(file, foreign + encryptBody(content, kPassword, kSalt)));

        CryptFileDevice device(file, kPassword, kSalt);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QCOMPARE(device.size(), qint64(size));
        // The target falls inside a block: position 1, 10 or 33333. From 10 the seven bytes run
        // over the block edge at 16, and for size 5 only the four that remain are returned.
        QVERIFY(device.seek(size / 3));
        QCOMPARE(device.read(7), content.mid(size / 3, 7));
        QVERIFY(device.seek(0));
        QCOMPARE(device.readAll(), content);
        QVERIFY(device.atEnd());
    }

    // A file of zero length has no header but still opens as empty, and reading leaves it so.
    // Opening it for writing stores the 128-byte header even when nothing is written.
    void emptyFiles()
    {
        const QString file = path(QStringLiteral("empty"));
        QVERIFY(writeFile(file, QByteArray()));
        {
            CryptFileDevice device(file, kPassword, kSalt);
            QVERIFY(device.open(QIODevice::ReadOnly));
            QCOMPARE(device.size(), qint64(0));
            QVERIFY(device.readAll().isEmpty());
        }
        QCOMPARE(QFileInfo(file).size(), qint64(0));
        {
            CryptFileDevice device(file, kPassword, kSalt);
            QVERIFY(device.open(QIODevice::WriteOnly));
        }
        QCOMPARE(QFileInfo(file).size(), qint64(128));
        CryptFileDevice device(file, kPassword, kSalt);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QCOMPARE(device.size(), qint64(0));
        QVERIFY(device.atEnd());
    }

    void refusesOtherKeysAndPlainFiles_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        const QByteArray encrypted = header(kPassword, kSalt) + encryptBody("hello", kPassword, kSalt);
        QTest::newRow("wrong password") << encrypted << QByteArray("wrong") << kSalt;
        QTest::newRow("other salt") << encrypted << kPassword << QByteArray("87654321");
        QTest::newRow("no salt") << encrypted << kPassword << QByteArray();
        QTest::newRow("plain file") << pattern(300) << kPassword << kSalt;
        // These 100 bytes are a correct beginning, but the file ends before the 128-byte header
        // does.
        QTest::newRow("short file") << header(kPassword, kSalt).left(100) << kPassword << kSalt;
        QByteArray otherRounds = header(kPassword, kSalt, 2, 6);
        QTest::newRow("other rounds") << otherRounds << kPassword << kSalt;
        QByteArray badFiller = encrypted;
        // The filler takes bytes 74 to 127, so position 100 is inside it.
        badFiller[100] = 'x';
        QTest::newRow("damaged filler") << badFiller << kPassword << kSalt;
    }
    void refusesOtherKeysAndPlainFiles()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        const QString name = path(QStringLiteral("other"));
        QVERIFY(writeFile(name, stored));
        // Each mode could do its own damage: WriteOnly could cut the file and Append could add to
        // it. The content is therefore compared after all three.
        for (QIODevice::OpenMode mode : { QIODevice::ReadOnly, QIODevice::WriteOnly, QIODevice::Append }) {
            // The test owns the file device, so it can see that a refused open() closes it again.
            QFile file(name);
            CryptFileDevice device(&file, password, salt);
            QVERIFY(!device.open(mode));
            QVERIFY(!device.isOpen());
            QVERIFY(!file.isOpen());
            QVERIFY(!device.isEncrypted());
        }
        QCOMPARE(readFile(name), stored);
    }

    void emptyPasswordIsPlain()
    {
        const QString file = path(QStringLiteral("plain"));
        {
            // The password alone decides on encryption; the salt given here has no effect.
            CryptFileDevice device(file, QByteArray(), kSalt);
            QVERIFY(device.open(QIODevice::WriteOnly));
            QVERIFY(!device.isEncrypted());
            QCOMPARE(device.write("plain text"), qint64(10));
        }
        QCOMPARE(readFile(file), QByteArray("plain text"));
        {
            // Appending without a password continues the file, as with one.
            CryptFileDevice device(file, QByteArray(), QByteArray());
            QVERIFY(device.open(QIODevice::Append));
            QCOMPARE(device.size(), qint64(10));
            QCOMPARE(device.write(" more"), qint64(5));
        }
        QCOMPARE(readFile(file), QByteArray("plain text more"));
    }

    void append_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("added");
        // The rows differ in what the final block holds. With 16 bytes it is padding only and has
        // to give way to new content, with 5 the new bytes fit beside the old ones, and with
        // nothing added it must stay valid.
        QTest::newRow("header only + 3") << 0 << 3;
        QTest::newRow("5 + 3") << 5 << 3;
        QTest::newRow("16 + 16") << 16 << 16;
        QTest::newRow("33 + 200") << 33 << 200;
        QTest::newRow("70000 + 70000") << 70000 << 70000;
        QTest::newRow("20 + nothing") << 20 << 0;
    }
    void append()
    {
        QFETCH(int, before);
        QFETCH(int, added);
        const QString file = path(QStringLiteral("append"));
        const QByteArray first = pattern(before, 2);
        const QByteArray second = pattern(added, 3);
        QVERIFY(writeFile(file, header(kPassword, kSalt) + (before ? encryptBody(first, kPassword, kSalt) : "")));
        {
            CryptFileDevice device(file, kPassword, kSalt);
            QVERIFY(device.open(QIODevice::Append));
            QCOMPARE(device.size(), qint64(before));
            // Byte-wise, as a resumed download may arrive.
            for (char c : second) {
                QCOMPARE(device.write(&c, 1), qint64(1));
            }
            QCOMPARE(device.size(), qint64(before + added));
        }
        QByteArray plain;
        QVERIFY(decryptFile(file, kPassword, kSalt, &plain));
        QCOMPARE(plain, first + second);
    }

    // Random writes, seeks, reads, flushes and reopenings against a model.
    void randomOperations_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("throughStream");
        QTest::addColumn<QByteArray>("password");
        for (quint32 seed : { 11u, 12u, 13u, 14u }) {
            QTest::newRow(qPrintable(QStringLiteral("device %1").arg(seed))) << seed << false << kPassword;
            QTest::newRow(qPrintable(QStringLiteral("stream %1").arg(seed))) << seed << true << kPassword;
        }
        QTest::newRow("plain device") << 15u << false << QByteArray();
        QTest::newRow("plain stream") << 16u << true << QByteArray();
    }
    // Every step is applied to the device and to model, a plain byte array, and the two are
    // compared. The seed fixes the whole sequence, so adding or removing a random draw changes all
    // later steps. Reads and seeks are drawn whatever the open mode, so they are expected to work
    // after WriteOnly and Append too.
    void randomOperations()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, throughStream);
        QFETCH(QByteArray, password);
        const QString file = path(QStringLiteral("random"));
        const auto stored = [&](QByteArray* plain) {
            if (password.isEmpty()) {
                *plain = readFile(file);
                return true;
            }
            return decryptFile(file, password, kSalt, plain);
        };
        // A leftover from a plain row has no header, and an encrypted row would be refused it.
        QFile::remove(file);
        QRandomGenerator random(seed);
        QByteArray model;
        auto device = std::make_unique<CryptFileDevice>(file, password, kSalt);
        QVERIFY(device->open(QIODevice::WriteOnly));
        auto buffer = std::make_unique<TextStreamBuf>(device.get());
        for (int step = 0; step < 400; ++step) {
            const int op = random.bounded(100);
            const qint64 pos = device->pos();
            if (op < 40) {
                // About one write in 30 is large, 70000 to 139999 bytes; the others have 1 to 39,
                // since the upper bound is excluded.
                const int length = random.bounded(30) == 0 ? random.bounded(70000, 140000) : random.bounded(1, 40);
                const QByteArray data = pattern(length, seed * 1000 + step);
                if (throughStream) {
                    std::ostream out(buffer.get());
                    out.write(data.constData(), data.size());
                    // The device is looked at directly below: the buffered bytes go out first.
                    out.flush();
                    QVERIFY(out.good());
                } else {
                    QCOMPARE(device->write(data), qint64(length));
                }
                // A write beyond the end fills the gap with zeros: size 10 and position 15 give
                // five of them.
                if (pos > model.size()) {
                    model.append(QByteArray(int(pos - model.size()), '\0'));
                }
                // Only the bytes that exist are replaced, and the rest is added: at position 90 of
                // 100, 30 bytes replace 10 and the size becomes 120.
                model.replace(int(pos), qMin(length, model.size() - int(pos)), data);
            } else if (op < 60) {
                const int length = random.bounded(1, 5000);
                QByteArray got;
                if (throughStream) {
                    // A new istream for each read, because reaching the end sets error flags that
                    // would block the next one.
                    std::istream in(buffer.get());
                    got.resize(length);
                    in.read(got.data(), length);
                    got.resize(int(in.gcount()));
                    QCOMPARE(buffer->pubsync(), 0); // hands the unread bytes back
                } else {
                    got = device->read(length);
                }
                QCOMPARE(got, model.mid(int(pos), length));
                QCOMPARE(device->pos(), pos + got.size());
            } else if (op < 85) {
                // Half the seeks land near the end, where the padded final block lives.
                const int size = model.size();
                // The first form reaches up to 19 bytes past the end. With 100 bytes the second
                // gives 61 to 102.
                const qint64 target = random.bounded(2) ? random.bounded(size + 20)
                                                        : qMax(0, size - random.bounded(40)) + random.bounded(3);
                QVERIFY(device->seek(target));
            } else if (op < 92) {
                QCOMPARE(buffer->pubsync(), 0);
            } else {
                // The buffer must go before the device closes, as its destructor writes pending
                // bytes to it.
                buffer.reset();
                device->close();
                QByteArray plain;
                QVERIFY(stored(&plain));
                QCOMPARE(plain, model);
                // WriteOnly would empty the file here, so only modes that keep the content are
                // used.
                QVERIFY(device->open(random.bounded(2) ? QIODevice::ReadWrite : QIODevice::Append));
                buffer = std::make_unique<TextStreamBuf>(device.get());
            }
            QCOMPARE(device->size(), qint64(model.size()));
        }
        buffer.reset();
        device->close();
        QByteArray plain;
        QVERIFY(stored(&plain));
        QCOMPARE(plain, model);
    }

    void overwriteInsideKeepsNeighbours_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("length");
        // With 100 bytes the final block starts at 96 and holds 4 bytes of content and 12 of
        // padding. With 96 the content fills six blocks, and a seventh holds padding only.
        QTest::newRow("inside one block") << 100 << 20 << 5;
        QTest::newRow("across blocks") << 100 << 10 << 40;
        QTest::newRow("into the final block") << 100 << 90 << 6;
        QTest::newRow("ending inside the final block") << 100 << 97 << 2;
        QTest::newRow("past the end") << 100 << 90 << 30;
        QTest::newRow("exact end, aligned") << 96 << 80 << 16;
    }
    void overwriteInsideKeepsNeighbours()
    {
        QFETCH(int, size);
        QFETCH(int, pos);
        QFETCH(int, length);
        const QString file = path(QStringLiteral("overwrite"));
        QByteArray expected = pattern(size, 4);
        QVERIFY(writeFile(file, header(kPassword, kSalt) + encryptBody(expected, kPassword, kSalt)));
        const QByteArray patch(length, 'Z');
        {
            CryptFileDevice device(file, kPassword, kSalt);
            QVERIFY(device.open(QIODevice::ReadWrite));
            QVERIFY(device.seek(pos));
            QCOMPARE(device.write(patch), qint64(length));
            // The size grows only when the patch passes the end: 90 + 30 gives 120, while 20 + 5
            // leaves 100.
            QCOMPARE(device.size(), qint64(qMax(size, pos + length)));
        }
        expected.replace(pos, length, patch);
        QByteArray plain;
        QVERIFY(decryptFile(file, kPassword, kSalt, &plain));
        QCOMPARE(plain, expected);
    }

    void streamPeekAndEnd()
    {
        const QString file = path(QStringLiteral("stream"));
        {
            CryptFileDevice device(file, kPassword, kSalt);
            QVERIFY(device.open(QIODevice::WriteOnly));
            TextStreamBuf buffer(&device);
            std::ostream out(&buffer);
            // Parts flushed as the MIME writer does, with writes in between.
            out << "Subject: x\r\n" << std::flush;
            out << "\r\nbody" << std::flush;
            // Not flushed: the buffer's destructor has to store it. Objects are destroyed in
            // reverse order, so the device is still there at that time.
            out << "!";
            QVERIFY(out.good());
        }
        CryptFileDevice device(file, kPassword, kSalt);
        QVERIFY(device.open(QIODevice::ReadOnly));
        TextStreamBuf buffer(&device);
        QCOMPARE(buffer.sgetc(), int('S'));
        // A second look must give the same byte, and the istream below still has to start with it.
        QCOMPARE(buffer.sgetc(), int('S'));
        std::istream in(&buffer);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        QCOMPARE(QByteArray::fromStdString(all), QByteArray("Subject: x\r\n\r\nbody!"));
        QCOMPARE(buffer.sgetc(), std::char_traits<char>::eof());
    }

    // Written bytes wait in the stream's buffer until it is full, synced or destroyed; reading
    // right after writing, and writing right after reading, keep every byte in its place.
    void streamBuffersWrites()
    {
        const QString file = path(QStringLiteral("buffered"));
        const QByteArray start = pattern(200, 9);
        QVERIFY(writeFile(file, header(kPassword, kSalt) + encryptBody(start, kPassword, kSalt)));
        const QByteArray large = pattern(70000, 10);
        QByteArray expected = start;
        {
            CryptFileDevice device(file, kPassword, kSalt);
            QVERIFY(device.open(QIODevice::ReadWrite));
            TextStreamBuf buffer(&device);
            // The three bytes stay in the buffer, so the device has not moved. The read that
            // follows must store them first and then continue at position 3, giving bytes 3 to 7
            // of the original content.
            QCOMPARE(buffer.sputn("abc", 3), std::streamsize(3));
            QCOMPARE(device.pos(), qint64(0));
            char read[5] = {};
            QCOMPARE(buffer.sgetn(read, 5), std::streamsize(5));
            QCOMPARE(QByteArray(read, 5), start.mid(3, 5));
            // This byte belongs at position 8, even if the buffer has read further ahead. After
            // the sync the device stands at 9.
            QCOMPARE(buffer.sputc('X'), int('X'));
            expected.replace(0, 3, "abc");
            expected[8] = 'X';
            QCOMPARE(buffer.pubsync(), 0);
            QCOMPARE(device.pos(), qint64(9));

            // A large span goes straight through; byte-wise writes fill and empty the buffer.
            QVERIFY(device.seek(start.size()));
            QCOMPARE(buffer.sputn(large.constData(), large.size()), std::streamsize(large.size()));
            QCOMPARE(device.pos(), qint64(start.size() + large.size()));
            for (char c : large) {
                QCOMPARE(buffer.sputc(c), int(quint8(c)));
            }
            // Some of the bytes are still in the buffer, so the device stops short of 140200. The
            // rest follows when the block ends.
            QVERIFY(device.pos() < qint64(start.size() + 2 * large.size()));
            expected += large + large;
        }
        QByteArray plain;
        QVERIFY(decryptFile(file, kPassword, kSalt, &plain));
        QCOMPARE(plain, expected);
    }

    void removeAndRename()
    {
        const QString file = path(QStringLiteral("moved"));
        const QString target = path(QStringLiteral("moved2"));
        CryptFileDevice device(file, kPassword, kSalt);
        QVERIFY(device.open(QIODevice::WriteOnly));
        device.write("pending");
        // The write above was not flushed, so rename() has to see to it that the bytes reach the
        // moved file.
        QVERIFY(device.rename(target));
        QVERIFY(!device.isOpen());
        QCOMPARE(device.fileName(), target);
        QVERIFY(!QFile::exists(file));
        QByteArray plain;
        QVERIFY(decryptFile(target, kPassword, kSalt, &plain));
        QCOMPARE(plain, QByteArray("pending"));

        // remove() also clears the name, so the object refers to no file and cannot be opened
        // until setFileName() gives it one.
        QVERIFY(device.remove());
        QVERIFY(!QFile::exists(target));
        QVERIFY(device.fileName().isEmpty());
        QVERIFY(!device.exists());
        QVERIFY(!device.open(QIODevice::ReadOnly));
        device.setFileName(target);
        QVERIFY(device.open(QIODevice::WriteOnly));
    }

    // Opening for writing only replaces the content, as QFile does; new files are the owner's alone.
    void writeOnlyReplacesContent_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("encrypted") << kPassword;
        QTest::newRow("plain") << QByteArray();
    }
    void writeOnlyReplacesContent()
    {
        QFETCH(QByteArray, password);
        const QString file = path(QStringLiteral("replaced"));
        // The permissions can be checked only on a file created here, and a leftover may belong to
        // the other row.
        QFile::remove(file);
        const auto store = [&](const QByteArray& content) {
            CryptFileDevice device(file, password, kSalt);
            if (!device.open(QIODevice::WriteOnly) || device.write(content) != content.size()) {
                return false;
            }
            device.close();
            return !device.hasWriteError();
        };
        QVERIFY(store(pattern(1000, 4)));
        QCOMPARE(unixMode(file), 0600);
        QVERIFY(store("short"));
        bool ok = false;
        QCOMPARE(readAllThrough(file, password, kSalt, &ok), QByteArray("short"));
        QVERIFY(ok);
        if (!password.isEmpty()) {
            // Under another key the file is refused, not cut.
            const QByteArray before = readFile(file);
            CryptFileDevice other(file, "other", kSalt);
            QVERIFY(!other.open(QIODevice::WriteOnly));
            QCOMPARE(readFile(file), before);
        }
    }

    // A read that fails, or a body that ends damaged, gives -1, not a short count or a normal end.
    void readFailuresAreReported_data()
    {
        QTest::addColumn<int>("failAfter"); // 0: reads do not fail
        QTest::addColumn<int>("cut"); // bytes cut off the end of the file
        QTest::addColumn<int>("flipLast"); // 1: the last byte changed
        QTest::newRow("device fails after 100000 bytes") << 100000 << 0 << 0;
        QTest::newRow("body cut inside a block") << 0 << 5 << 0;
        QTest::newRow("body cut by whole blocks") << 0 << 32 << 0;
        QTest::newRow("final block damaged") << 0 << 0 << 1;
    }
    void readFailuresAreReported()
    {
        QFETCH(int, failAfter);
        QFETCH(int, cut);
        QFETCH(int, flipLast);
        const QString name = path(QStringLiteral("damaged"));
        const QByteArray content = pattern(300003, 5); // the final block holds content
        QByteArray stored = header(kPassword, kSalt) + encryptBody(content, kPassword, kSalt);
        // The body has 300016 bytes. Cutting 5 leaves 300011, not a multiple of 16; cutting 32
        // leaves 299984, a whole number of blocks, so only the missing padding gives the damage
        // away.
        stored.chop(cut);
        if (flipLast) {
            stored[stored.size() - 1] = char(stored.at(stored.size() - 1) ^ 0x5a);
        }
        QVERIFY(writeFile(name, stored));
        QScopedPointer<QFile> file(failAfter ? new FailingReadFile(name, failAfter) : new QFile(name));
        CryptFileDevice device(file.data(), kPassword, kSalt);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QByteArray got;
        qint64 last = 0;
        // 7000 is not a multiple of 16, so reads end inside blocks.
        char buffer[7000];
        // The loop ends on 0 and on -1; last keeps which one it was.
        while ((last = device.read(buffer, sizeof(buffer))) > 0) {
            got.append(buffer, int(last));
        }
        QCOMPARE(last, qint64(-1));
        QVERIFY(!device.atEnd());
        // What was delivered before the failure must be a correct beginning of the content; no
        // bytes of a damaged end may be among them.
        QVERIFY(got.size() < content.size());
        QCOMPARE(got, content.left(got.size()));
    }

    // The last flush runs in close(): a failure there is visible afterwards.
    void closeReportsALostFinalWrite_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("shortWrites");
        QTest::newRow("full disk, encrypted") << kPassword << false;
        QTest::newRow("full disk, plain") << QByteArray() << false;
        QTest::newRow("short-write device") << kPassword << true;
    }
    void closeReportsALostFinalWrite()
    {
        QFETCH(QByteArray, password);
        QFETCH(bool, shortWrites);
        const QString name = path(QStringLiteral("lost"));
        QFile::remove(name);
        QScopedPointer<QFile> file(shortWrites ? new ShortWriteFile(name, 1000) : new QFile(name));
        CryptFileDevice device(file.data(), password, kSalt);
        {
            // The limit is lifted at the end of this block, after close() has run into it. The
            // short-write device brings its own shortage and needs no limit.
            std::unique_ptr<FileSizeLimit> full(shortWrites ? nullptr : new FileSizeLimit(1000));
            QVERIFY(device.open(QIODevice::WriteOnly));
            // Encrypted, these bytes would need 128 + 3008, far above the 1000 that fit, yet the
            // write is accepted.
            QCOMPARE(device.write(pattern(3000, 6)), qint64(3000)); // still pending
            QVERIFY(!device.hasWriteError());
            device.close();
        }
        QVERIFY(device.hasWriteError());
        QVERIFY(!device.errorString().isEmpty());
    }

    void writeFailuresAreReported()
    {
        const QString name = path(QStringLiteral("failing"));
        {
            // The file device closed under the writer.
            QFile file(name);
            CryptFileDevice device(&file, kPassword, kSalt);
            QVERIFY(device.open(QIODevice::WriteOnly));
            file.close();
            // Reported by the write itself, without waiting for a flush.
            QCOMPARE(device.write("abc"), qint64(-1));
        }
        QFile::remove(name);
        {
            // A full disk: the file may not grow beyond 4 KiB.
            FileSizeLimit limit(4096);
            // Declared after limit, so the device is destroyed while the limit still holds.
            CryptFileDevice device(name, kPassword, kSalt);
            QVERIFY(device.open(QIODevice::WriteOnly));
            TextStreamBuf buffer(&device);
            QCOMPARE(buffer.pubsync(), 0); // nothing pending is no error
            QCOMPARE(device.write(pattern(1000)), qint64(1000));
            QCOMPARE(buffer.pubsync(), 0);
            // With these the content is 4000 bytes, which with header and padding takes 128 + 4016
            // = 4144 and passes the 4096 allowed. The result is not checked, because the failure
            // need not show before the sync.
            device.write(pattern(3000));
            QCOMPARE(buffer.pubsync(), -1);
            // The failure lasts: a later flush() or a large write must not report success.
            QVERIFY(!device.flush());
            QCOMPARE(device.write(pattern(100000)), qint64(-1));
        }
    }
};

QTEST_GUILESS_MAIN(TestCryptFileDevice)
#include "tst_cryptfiledevice.moc"
