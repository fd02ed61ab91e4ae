/*
 * Turns the page's standard context-menu actions into ones that work on stored images and links.
 * The constructor connects those actions to the slots, and eventFilter() looks at each right click
 * before the view does, storing the URL it finds in the data of the matching action. The slot that
 * runs when the user picks a command reads the URL back from that same action, so the action's
 * data is the only link between click and command. Opening and saving both go through
 * copyImageToTempDir(), and an empty URL from it means there is nothing to hand on.
 */
#include "ui/compose/messageviewactions.h"

#include "share/tools/controls/dialogseam.h"
#include "share/tools/fileutils.h"
#include "share/tools/log/logger.h"
#include "share/tools/tempfolders.h"
#include "ui/common/common.h"
#include "ui/compose/storedimage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QWebFrame>
#include <QWebHitTestResult>
#include <QWebPage>
#include <QWebView>

static Log::Logger l("MessageViewActions");

MessageViewActions::MessageViewActions(QWebView* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
{
    // A filter gets the context-menu event ahead of the view, which is what allows the URL to be
    // stored before the menu appears.
    m_view->installEventFilter(this);
    QWebPage* page = m_view->page();
    if (QAction* action = page->action(QWebPage::OpenImageInNewWindow)) {
        connect(action, &QAction::triggered, this, &MessageViewActions::onOpenImage);
    }
    if (QAction* action = page->action(QWebPage::DownloadImageToDisk)) {
        connect(action, &QAction::triggered, this, &MessageViewActions::onSaveImage);
    }
    if (QAction* action = page->action(QWebPage::CopyLinkToClipboard)) {
        connect(action, &QAction::triggered, this, &MessageViewActions::onCopyLink);
    }
    for (QWebPage::WebAction hidden : { QWebPage::OpenLink, QWebPage::OpenLinkInNewWindow,
             QWebPage::OpenLinkInThisWindow, QWebPage::DownloadLinkToDisk, QWebPage::CopyMediaUrlToClipboard }) {
        if (QAction* action = page->action(hidden)) {
            action->setVisible(false);
        }
    }
}

bool MessageViewActions::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view || event->type() != QEvent::ContextMenu) {
        return QObject::eventFilter(watched, event);
    }
    QWebPage* page = m_view->page();
    const QWebHitTestResult hit = page->currentFrame()->hitTestContent(static_cast<QContextMenuEvent*>(event)->pos());
    // False passes the event on to the view, which then handles it with the URL already in place.
    // The image is tested first, so a picture that is also a link is treated as a picture.
    if (!hit.imageUrl().isEmpty()) {
        setImageUrlToPageActions(hit.imageUrl());
        return false;
    }
    if (!hit.linkUrl().isEmpty()) {
        setLinkUrlToPageActions(hit.linkUrl());
        return false;
    }
    // Nothing under the pointer and nothing selected: no menu at all.
    return page->selectedText().isEmpty();
}

// Both actions get the URL because it is not yet known which one the user will pick; each slot
// reads only its own.
void MessageViewActions::setImageUrlToPageActions(const QUrl& url)
{
    for (QWebPage::WebAction kind : { QWebPage::OpenImageInNewWindow, QWebPage::DownloadImageToDisk }) {
        if (QAction* action = m_view->page()->action(kind)) {
            action->setData(url);
        }
    }
}

void MessageViewActions::setLinkUrlToPageActions(const QUrl& url)
{
    if (QAction* action = m_view->page()->action(QWebPage::CopyLinkToClipboard)) {
        action->setData(url);
    }
}

// Decodes the picture and writes it out anew rather than copying the file's bytes, since those may
// be encrypted. Each step that fails ends in an empty URL.
QUrl MessageViewActions::copyImageToTempDir(const QUrl& url)
{
    if (!url.isLocalFile()) {
        l.warn(nullptr) << "Image is not local file. Can't copy it to temp directory";
        return QUrl();
    }
    // Stored images are read through the stored-file device, so they open encrypted too.
    const QString source = url.toLocalFile();
    const QImage image = StoredImage::read(source);
    if (image.isNull()) {
        return QUrl();
    }
    const QString folder = getImagesTempDir();
    if (folder.isEmpty()) {
        l.error(nullptr) << "No temporary images folder";
        return QUrl();
    }
    const QString suffix = QString::fromLatin1(getImageFormatSuffix(image.format()));
    QString name = TempFolders::safeFileName(QFileInfo(source).fileName(), QStringLiteral("image"));
    // A suffix is added only where there is none: "photo" gains a dot and the suffix, "photo.png"
    // stays as it is.
    if (QFileInfo(name).suffix().isEmpty()) {
        name += QLatin1Char('.') + suffix;
    }
    // The two parts are joined with nothing between them, so the folder string has to end in a
    // separator.
    const QString target = folder + name;
    if (!writeImageFile(image, target)) {
        return QUrl();
    }
    return QUrl::fromLocalFile(target);
}

void MessageViewActions::onOpenImage()
{
    const QUrl url = m_view->page()->action(QWebPage::OpenImageInNewWindow)->data().toUrl();
    l.trace(this) << "void MessageViewActions::onOpenImage()" << url;
    const QUrl copy = copyImageToTempDir(url);
    if (!copy.isEmpty()) {
        QDesktopServices::openUrl(copy);
    }
}

void MessageViewActions::onSaveImage()
{
    const QUrl url = m_view->page()->action(QWebPage::DownloadImageToDisk)->data().toUrl();
    l.trace(this) << "void MessageViewActions::onSaveImage()" << url;
    const QUrl copy = copyImageToTempDir(url);
    // The proposed name is that of the temporary copy, so it includes a suffix added there.
    const QString fileName = DialogSeam::getSaveFileName(m_view, QCoreApplication::translate("MainWindow", "Save Image"),
        copy.fileName(), QCoreApplication::translate("MainWindow", "Image Files (*.bmp *.jpg *.jpeg *.gif *.png)"));
    if (fileName.isEmpty() || copy.isEmpty()) {
        return;
    }
    // The dialog asked before replacing a file; it is replaced only by a whole copy.
    QByteArray bytes;
    // The copy is read in full before the target is touched: when reading fails, || stops there
    // and an existing file keeps its contents.
    if (!FileUtils::readAll(copy.toLocalFile(), &bytes) || !FileUtils::writeWhole(fileName, bytes)) {
        l.error(this) << "Cannot save image to" << fileName;
        DialogSeam::messageBox(m_view, QMessageBox::Warning, QCoreApplication::applicationName(),
            QCoreApplication::translate("MainWindow", "The image could not be saved to %1.")
                .arg(QDir::toNativeSeparators(fileName)),
            QMessageBox::Ok);
    }
}

void MessageViewActions::onCopyLink()
{
    QApplication::clipboard()->setText(
        m_view->page()->action(QWebPage::CopyLinkToClipboard)->data().toUrl().toString());
    m_view->stop();
}
