// Saving a signature: images copied into the stored-file tree, sources rewritten to
// relative paths, one row per image, rows and files of removed images dropped.
#include "ui/signatures/managesignaturesdialog.h"

#include "database/signature.h"
#include "engine/manager.h"
#include "share/tools/log/logger.h"
#include "ui/common/storefailure.h"
#include "ui/editor/wysiwygeditor.h"
#include "utils.h"

#include <QFile>
#include <QUrl>

// Same logger name as in managesignaturesdialog.cpp, since both hold methods of one class.
static Log::Logger l("ManageSignaturesDialog");

namespace {
// The quotes are part of the pattern, so a replacement matches a whole source value and not the
// beginning of a longer path.
const char kSourcePattern[] = "src=\"%1\"";

QString sourceAttribute(const QString& value)
{
    return QString::fromLatin1(kSourcePattern).arg(value);
}
} // namespace

// Stores the editor's present text under `id`, so the caller must pass the signature that the text
// belongs to. Returns true only if both the html and the image rows were stored; the callers keep
// the edit marked as unsaved otherwise.
bool ManageSignaturesDialog::saveSignatureToDb(int id)
{
    bool ok = false;
    // The record is read first so that its other values, such as the name, are written back
    // unchanged.
    Signature signature = Manager::instance()->signature(id, &ok);
    if (!ok) {
        l.error(this) << "Can't read signature to save. id =" << id;
        showStoreFailure(this, tr("The signature could not be saved."));
        return false;
    }
    // Images are copied and their sources rewritten before the write, so the stored html already
    // has the relative paths.
    signature.setHtml(fullPathToRelativePath(processSignatureImages()));
    const bool saved = Manager::instance()->editSignature(signature);
    if (!saved) {
        l.error(this) << "Save signature failed. id =" << id;
        showStoreFailure(this, tr("The signature %1 could not be saved.").arg(signature.name()));
    }
    // Also after a failed write: images copied for it go again with their rows and files.
    bool rowsStored = true;
    // The returned value, which concerns the image files, is not used here. A file that cannot be
    // removed is only logged; rowsStored decides about the message and the result.
    resyncSignatureImages(signature.id(), &rowsStored);
    if (saved && !rowsStored) {
        showStoreFailure(
            this, tr("The signature %1 was saved, but not every change to its images.").arg(signature.name()));
    }
    return saved && rowsStored;
}

QHash<QString, QString> ManageSignaturesDialog::collectSignatureImages()
{
    const QString filesDir = filesDirPath();
    for (const QString& value : m_editor->inlineImages()) {
        QString source = value;
        const QUrl url = QUrl(value, QUrl::TolerantMode);
        if (url.isLocalFile()) {
            source = url.toLocalFile();
        }
        // A known source is not copied again. An image loaded with the signature has a relative
        // path, and putting the files directory before it finds the stored file.
        if (m_pathMap.contains(source) || QFile::exists(filesDir + source)) {
            l.trace(this) << "image already stored:" << source;
            continue;
        }
        // An image copied earlier in this save may also appear under its full stored path. It then
        // shares the pending entry's path and gets no second copy or row.
        const QString pending = relativeSignatureImagePath(source);
        if (!pending.isEmpty()) {
            m_pathMap.insert(source, pending);
            continue;
        }
        bool copied = false;
        const QString stored = Manager::instance()->copyFiles(source, &copied);
        if (!copied) {
            l.error(this) << "Can't save signature image to data dir" << source;
            continue;
        }
        // Strips the same prefix that the existence test above puts in front: with the directory
        // /data/files/, the path /data/files/ab/logo.png becomes ab/logo.png.
        const QString relative = QString(stored).remove(filesDir);
        SignatureImage image;
        image.setRelativeFilePath(relative);
        // Takes what follows the last slash, so /home/me/logo.png gives logo.png. Without a slash
        // the position is -1 + 1 = 0 and the whole text is the name.
        image.setName(source.mid(source.lastIndexOf(QLatin1Char('/')) + 1));
        m_pendingImages.append(image);
        m_pathMap.insert(source, relative);
        l.trace(this) << "image copied:" << source << "->" << relative;
    }
    return m_pathMap;
}

// Returns the relative path only for an image still in m_pendingImages; an empty result means that
// it is not among them.
QString ManageSignaturesDialog::relativeSignatureImagePath(QString path) const
{
    path.remove(filesDirPath());
    for (const SignatureImage& image : m_pendingImages) {
        if (image.relativeFilePath() == path) {
            return path;
        }
    }
    return QString();
}

QString ManageSignaturesDialog::processSignatureImages()
{
    // Must run before the loop, because it fills the m_pathMap that the loop goes through.
    collectSignatureImages();
    QString html = m_editor->toHtml();
    for (auto entry = m_pathMap.cbegin(); entry != m_pathMap.cend(); ++entry) {
        const QString target = sourceAttribute(entry.value());
        html.replace(sourceAttribute(entry.key()), target);
        // The form in which the editor inserts a picked image.
        html.replace(sourceAttribute(QUrl::fromLocalFile(entry.key()).toString()), target);
    }
    return html;
}

QString ManageSignaturesDialog::fullPathToRelativePath(const QString& html) const
{
    const QString filesDir = filesDirPath();
    QString result = html;
    // The sources come from the editor, but the replacement is made in the passed html. A source
    // that processSignatureImages() has already rewritten no longer occurs there in its full form
    // and is left as it is.
    for (const QString& value : m_editor->inlineImages()) {
        if (value.contains(filesDir)) {
            result.replace(value, QString(value).remove(filesDir));
        }
    }
    return result;
}

bool ManageSignaturesDialog::resyncSignatureImages(int signatureId, bool* rowsStored)
{
    Manager* manager = Manager::instance();
    for (SignatureImage image : qAsConst(m_pendingImages)) {
        image.setSignatureId(signatureId);
        if (!manager->addSignatureImage(&image)) {
            l.error(this) << "Can't add signature image to database " << image.relativeFilePath();
            *rowsStored = false;
        }
    }
    // Emptied after one pass, so that the next save does not add the same rows again.
    m_pendingImages.clear();

    bool ok = false;
    // The html is read back from the database, not taken from the editor. After a failed write it
    // is still the former text, so an image copied for that write is missing from it and is
    // dropped by the loop below.
    const QString html = manager->signature(signatureId, &ok).html();
    const QList<SignatureImage> images = ok ? manager->signatureImagesList(signatureId, &ok) : QList<SignatureImage>();
    // Stops before anything is removed: with an unread, empty html every image would look unused.
    if (!ok) {
        l.error(this) << "Can't read the images of signature" << signatureId;
        *rowsStored = false;
        return false;
    }
    bool result = true;
    for (const SignatureImage& image : images) {
        const QString path = image.relativeFilePath();
        // An image is kept when its stored path occurs anywhere in the html.
        if (html.contains(path)) {
            continue;
        }
        l.trace(this) << "removing image no longer in the signature:" << path;
        if (!manager->removeSignatureImage(image.id())) {
            l.error(this) << "Removing signature image" << path << "from db failed";
            *rowsStored = false;
        }
        // Only a path of the stored-file tree names a file to remove.
        const QString absolute = getAttachmentAbsolutePath(path);
        result = !absolute.isEmpty() && QFile::remove(absolute);
        if (!result) {
            l.error(this) << "Removing signature image" << path << "from file system failed";
        }
    }
    return result;
}
