/*
 * Checks the two ways to resize an image in the editor: a dialog opened by a double click, and an
 * overlay with a size grip that a single click brings up. Both have to end in the width and height
 * attributes of the image element. init shows a fresh editor, loadImage puts a generated picture
 * between two words and waits for its layout, and only then can imageCenter tell where to click.
 * The dialog's ratio rules are tested on the dialog alone.
 */
#include "editortestutils.h"
#include "share/tools/controls/dialogseam.h"
#include "trywait.h"
#include "ui/editor/resizeimagedialog.h"
#include "ui/editor/sizegrip.h"
#include "ui/editor/translucentwidget.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace EditorTest;

class TestImageResize : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ratio_data();
    void ratio();
    void resizeByDialog_data();
    void resizeByDialog();
    void resizeByOverlay();

private:
    void loadImage(int width, int height);
    QPoint imageCenter();

    std::unique_ptr<WysiwygEditor> m_editor;
};

void TestImageResize::init()
{
    m_editor = std::make_unique<WysiwygEditor>();
    show(m_editor.get());
}

void TestImageResize::cleanup()
{
    m_editor.reset();
    // The responder refers to locals of resizeByDialog. Removing it here also covers a test that
    // returned early on a failed check.
    DialogSeam::setDialogResponder({});
}

void TestImageResize::loadImage(int width, int height)
{
    // The size is part of the name, so pictures of different sizes don't overwrite each other.
    const QString path = QDir::tempPath() + QStringLiteral("/image-%1x%2.png").arg(width).arg(height);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(path));
    load(m_editor.get(),
        QStringLiteral("<div id=p>before<img id=i style='display:block' src='%1'>after</div>")
            .arg(QUrl::fromLocalFile(path).toString()));
    // Layout can lag behind the load, so the height is awaited before the full size is compared.
    QTRY_COMPARE(frame(m_editor.get())->findFirstElement("#i").geometry().height(), height);
    QCOMPARE(frame(m_editor.get())->findFirstElement("#i").geometry().size(), QSize(width, height));
}

QPoint TestImageResize::imageCenter()
{
    // Element geometry counts from the top of the document, mouse events from the top of the view;
    // the scroll position is the difference.
    return frame(m_editor.get())->findFirstElement("#i").geometry().center()
        - frame(m_editor.get())->scrollPosition();
}

// width and height are entered after the size is set; 0 leaves that spin box alone.
void TestImageResize::ratio_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("shown as given") << QSize(300, 200) << true << 0 << 0 << QSize(300, 200);
    QTest::newRow("width sets height") << QSize(300, 200) << true << 150 << 0 << QSize(150, 100);
    // 101 * 300 / 200 is 151.5, cut off to 151.
    QTest::newRow("height sets width, cut off") << QSize(300, 200) << true << 0 << 101 << QSize(151, 101);
    // Width 151 first gives height 100; height 101 then gives 151 again from 300:200. Worked out
    // from the current 151 x 100 it would be 152.
    QTest::newRow("from the first size, no drift") << QSize(300, 200) << true << 151 << 101 << QSize(151, 101);
    // Each side is clamped by itself, 2500 down to 2000 and 30 up to 40, so the ratio is lost
    // here.
    QTest::newRow("clamped when shown") << QSize(2500, 30) << true << 0 << 0 << QSize(2000, 40);
    // The ratio asks for a width of 10000, which stops at 2000 while the height keeps its 1000.
    QTest::newRow("clamped when kept") << QSize(1000, 100) << true << 0 << 1000 << QSize(2000, 1000);
    QTest::newRow("ratio off") << QSize(300, 200) << false << 150 << 0 << QSize(150, 200);
}

void TestImageResize::ratio()
{
    QFETCH(QSize, size);
    QFETCH(bool, keep);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, expected);
    ResizeImageDialog dialog;
    QVERIFY(dialog.findChild<QCheckBox*>("keepRatioCheckBox")->isChecked());
    dialog.findChild<QCheckBox*>("keepRatioCheckBox")->setChecked(keep);
    dialog.setImageSize(size);
    if (width) {
        dialog.findChild<QSpinBox*>("widthSpinBox")->setValue(width);
    }
    if (height) {
        // Set after the width, so in the row with both values the height decides the final width.
        dialog.findChild<QSpinBox*>("heightSpinBox")->setValue(height);
    }
    QCOMPARE(QSize(dialog.imageWidth(), dialog.imageHeight()), expected);
}

void TestImageResize::resizeByDialog_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("ok") << true;
    QTest::newRow("cancel") << false;
}

void TestImageResize::resizeByDialog()
{
    QFETCH(bool, ok);
    loadImage(300, 200);
    QSize shown;
    DialogSeam::setDialogResponder([&](QDialog* dialog) {
        auto* resize = qobject_cast<ResizeImageDialog*>(dialog);
        // Read before the edit below, so it holds the size the dialog opened with.
        shown = QSize(resize->imageWidth(), resize->imageHeight());
        dialog->findChild<QSpinBox*>("widthSpinBox")->setValue(150);
        return ok ? QDialog::Accepted : QDialog::Rejected;
    });
    QTest::mouseDClick(m_editor->webView(), Qt::LeftButton, Qt::NoModifier, imageCenter());
    QCOMPARE(shown, QSize(300, 200));
    const QWebElement image = frame(m_editor.get())->findFirstElement("#i");
    if (!ok) {
        // The loaded element had no width attribute, and the 150 entered before the cancel must
        // not add one.
        QVERIFY(!image.hasAttribute("width"));
        return;
    }
    QCOMPARE(image.attribute("width"), QStringLiteral("150"));
    QCOMPARE(image.attribute("height"), QStringLiteral("100"));
    // The caret stands right after the image, nothing selected.
    QVERIFY(eval(m_editor.get(), "window.getSelection().isCollapsed").toBool());
    // Copies everything from the start of the body to the caret and reports its text, with img: in
    // front if the image is included. "img:before" thus means behind the image but ahead of the
    // word after.
    const QString beforeCaret = QStringLiteral(
        "(function() { var s = window.getSelection(); var r = document.createRange();"
        " r.setStart(document.body, 0); r.setEnd(s.anchorNode, s.anchorOffset);"
        " return (r.cloneContents().querySelector('img') ? 'img:' : '') + r.toString(); })()");
    QCOMPARE(eval(m_editor.get(), beforeCaret).toString(), QStringLiteral("img:before"));
}

void TestImageResize::resizeByOverlay()
{
    loadImage(200, 150);
    QTest::mousePress(m_editor->webView(), Qt::LeftButton, Qt::NoModifier, imageCenter());
    QTest::mouseRelease(m_editor->webView(), Qt::LeftButton, Qt::NoModifier, imageCenter());
    auto* overlay = m_editor->webView()->findChild<TranslucentWidget*>();
    QVERIFY(overlay);
    QTRY_VERIFY(overlay->isVisible());
    const QWebElement image = frame(m_editor.get())->findFirstElement("#i");
    // The two rectangles agree without conversion because the page isn't scrolled.
    QCOMPARE(overlay->geometry(), image.geometry());

    // A grip drag ends with the overlay's size written to the image, then the overlay realigns.
    overlay->resize(120, 80);
    // Only a left release on the grip writes the size; the right button leaves the image alone.
    QTest::mouseRelease(overlay->sizeGrip(), Qt::RightButton);
    QVERIFY(!image.hasAttribute("width"));
    QTest::mouseRelease(overlay->sizeGrip(), Qt::LeftButton);
    // 120 x 80 isn't the 4:3 of the 200 x 150 image: the overlay's size is taken as it is, with no
    // ratio kept.
    QCOMPARE(image.attribute("width"), QStringLiteral("120"));
    QCOMPARE(image.attribute("height"), QStringLiteral("80"));
    QTRY_COMPARE(overlay->geometry(), frame(m_editor.get())->findFirstElement("#i").geometry());

    // The editor's size changes: the overlay stays on the image; a press elsewhere hides it.
    m_editor->resize(500, 380);
    QTRY_COMPARE(overlay->geometry(), frame(m_editor.get())->findFirstElement("#i").geometry());
    QTest::mousePress(m_editor->webView(), Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    QVERIFY(!overlay->isVisible());
}

QTEST_MAIN(TestImageResize)
#include "tst_imageresize.moc"
