/*
 * Wraps an editable QWebView with a formatting tool bar, signature handling, links, images and
 * spell checking. Tool bar clicks become document.execCommand() calls sent through runScript(); in
 * the other direction selectionChanged leads to focusChanged(), which queries the page and sets
 * the buttons, swatches and combo boxes. Since both directions can set each other off, page and
 * combo signals are blocked around such updates. Spelling walks move the page's selection too, so
 * focusChanged() first tells the walk's own moves from those of the user.
 */
#include "wysiwygeditor.h"

#include "resizeimagedialog.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "spellcheck/speller.h"
#include "spellermenu.h"
#include "translucentwidget.h"
#include "ui/common/messageviewsettings.h"
#include "ui/common/utilswidgets.h"
#include "ui_wysiwygeditor.h"
#include "utils.h"
#include "wysiwygeventfilter.h"

#include <QAction>
#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIntValidator>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegExp>
#include <QSet>
#include <QTimer>
#include <QWebElementCollection>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

static Log::Logger l("WysiwygEditor");

namespace {
// Names of dynamic properties: the two tool buttons keep their current colour in them, and the web
// view keeps the last chosen font size in pixels.
const char kFontColorProperty[] = "fontColor";
const char kBkgColorProperty[] = "bkgColor";
const char kFontSizeProperty[] = "font_size";
const char kFirstDocument[] = "<body style=\"background: white; font-size: 15px;\"></body>";
// Our own signature block; blocks of class "sig" quoted from other messages lack the id
// (the sanitiser prefixes every id of a received message).
const char kSignatureSelector[] = "div#brevant-signature";
const char kSignatureBlock[] = "<div class=sig id=brevant-signature>--<br>%1</div>";
const char kDictionaryResourceDir[] = ":/res/";
const int kCaretScrollDelayMs = 300;
// A spelling walk that the user's typing ended starts again once the user stops this long.
const int kSpellingPauseMs = 1000;

QIcon colorSwatch(const QColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The computed font size at the start of the selection, in points.
const char kGetSizeScript[]
    = "function getSize() {  var selection = window.getSelection();  var elem = "
      "selection.getRangeAt(0).startContainer;  if (elem.nodeType == 3) {    elem = elem.parentNode;  }  var style = "
      "window.getComputedStyle(elem, null).getPropertyValue('font-size');  var fontSize = parseFloat(style);  var "
      "size = Math.round(fontSize * 0.75);  return size;};getSize();";

// Font elements of size 7, left by the fontSize command, take the pixel size instead.
const char kFormatFontSizeScript[]
    = "function formatFontSize() {  var fontElements = document.getElementsByTagName('font');  for (var i = 0, len "
      "= fontElements.length; i < len; ++i) {    if (fontElements[i].size == '7') {      "
      "fontElements[i].removeAttribute('size');      fontElements[i].style.fontSize = \"%1px\";    }  "
      "}};formatFontSize();";

// Reads a colour such as "rgb(12, 34, 56)". Text of another form, "rgba(0, 0, 0, 0)" included,
// gives start for all three parts: 255 yields white, while -1 is out of range and yields an
// invalid QColor that the caller can test for.
QColor colorFromRgb(const QString& text, int start)
{
    QRegExp rgb(QStringLiteral("rgb\\((\\d{1,3}), (\\d{1,3}), (\\d{1,3})\\)"));
    int red = start;
    int green = start;
    int blue = start;
    if (rgb.indexIn(text) >= 0 && rgb.captureCount() == 3) {
        red = rgb.cap(1).toInt();
        green = rgb.cap(2).toInt();
        blue = rgb.cap(3).toInt();
    }
    return QColor(red, green, blue, 255);
}
} // namespace

// Makes a complete JavaScript literal, quotes included, so callers put the result into a script
// without adding their own. Text cannot end the literal early: a quote becomes a backslash and a
// quote, and a line end becomes \n.
QString toJsString(const QString& text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': literal += QLatin1String("\\\\"); break;
        case '"': literal += QLatin1String("\\\""); break;
        case '\'': literal += QLatin1String("\\'"); break;
        case '\n': literal += QLatin1String("\\n"); break;
        case '\r': literal += QLatin1String("\\r"); break;
        // These two separators count as line ends in older JavaScript and would break the literal
        // apart.
        case 0x2028: literal += QLatin1String("\\u2028"); break;
        case 0x2029: literal += QLatin1String("\\u2029"); break;
        // Written as an escape so that the script never contains a tag taken from the text.
        case '<': literal += QLatin1String("\\x3c"); break;
        default:
            if (c.unicode() < 0x20) {
                // The remaining control characters take two hexadecimal digits, a tab becoming
                // \x09.
                literal += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            } else {
                literal += c;
            }
        }
    }
    literal += QLatin1Char('"');
    return literal;
}

// Tries the readings in a fixed order: text with a scheme, an existing local file, then a host
// name without a scheme. Files come before hosts because a file name such as notes.txt also
// contains a dot.
QUrl guessUrlFromString(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Only letters may stand before the colon, so "mailto:" counts as a scheme while a host with a
    // dot and a port goes on to the checks below.
    if (QRegExp(QStringLiteral("^[a-zA-Z]+\\:.*")).exactMatch(trimmed)) {
        const QUrl url(trimmed, QUrl::TolerantMode);
        if (url.isValid()) {
            return url;
        }
    }
    if (!trimmed.isEmpty() && QFileInfo::exists(trimmed)) {
        return QUrl::fromLocalFile(QFileInfo(trimmed).absoluteFilePath());
    }
    const int dot = trimmed.indexOf(QLatin1Char('.'));
    if (dot > 0 && !trimmed.contains(QLatin1String("://"))) {
        const QString first = trimmed.left(dot).toLower();
        const QString scheme = first == QLatin1String("ftp") ? first : QStringLiteral("http");
        const QUrl url(scheme + QLatin1String("://") + trimmed, QUrl::TolerantMode);
        if (url.isValid()) {
            return url;
        }
    }
    // The last resort may be an invalid URL; createLink() tests for that.
    return QUrl(text, QUrl::TolerantMode);
}

WysiwygEditor::WysiwygEditor(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::WysiwygEditor)
{
    // Registers the resource data even when it is linked in from a static library, and has to come
    // before resource paths are looked up.
    Q_INIT_RESOURCE(editor);
    // Before the speller first looks for them, so that a new profile's first session checks
    // spelling too; a speller made earlier without them loads them now.
    if (installDictionaries() && !Speller::instance()->hasDictionary()) {
        Speller::instance()->loadSettings();
    }
    m_ui->setupUi(this);
    QWebView* view = m_ui->webView;
    view->installEventFilter(this);
    autoZoomWebViewByDpi(view);

    // Installed after the editor's filter, so it sees every event first.
    m_eventFilter = new WysiwygEventFilter(this);
    connect(m_eventFilter, &WysiwygEventFilter::webViewDoubleClicked, this, &WysiwygEditor::onWebViewDoubleClicked);
    connect(m_eventFilter, &WysiwygEventFilter::webViewMousePressed, this, &WysiwygEditor::onWebViewMousePressed);
    connect(m_eventFilter, &WysiwygEventFilter::webViewMouseMoved, this, &WysiwygEditor::onWebViewMouseMoved);
    connect(m_eventFilter, &WysiwygEventFilter::paste, this, &WysiwygEditor::processClipboard);
    connect(m_eventFilter, &WysiwygEventFilter::newWord, this, &WysiwygEditor::processNewWord);
    // The user's own caret first: a key or click during a spelling walk goes where the user put it.
    connect(m_eventFilter, &WysiwygEventFilter::userInput, this, &WysiwygEditor::pauseSpellingWalk);
    m_spellingPause = new QTimer(this);
    m_spellingPause->setSingleShot(true);
    m_spellingPause->setInterval(kSpellingPauseMs);
    // Resumes in the mode that focusChanged() noted in m_pausedEveryPlace when it stopped the
    // walk.
    connect(m_spellingPause, &QTimer::timeout, this, [this] { walkSpelling(m_pausedEveryPlace); });
    view->installEventFilter(m_eventFilter);
    m_spellerMenu = new SpellerMenu(this);
    connect(Speller::instance(), &Speller::languageChanged, this, &WysiwygEditor::recheckSpelling);
    // Text put in the editor (a reopened draft, a quoted message) is checked as it shows.
    connect(view, &QWebView::loadFinished, this, &WysiwygEditor::checkLoadedSpelling);

    QWebPage* page = view->page();
    MessageViewSettings::applySettings(page->settings());
    page->setContentEditable(true);
    // A click on a link then arrives as linkClicked and openLink() asks first; followed by the
    // page itself, it would replace the text being written.
    page->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(view, &QWebView::linkClicked, this, &WysiwygEditor::openLink);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &WysiwygEditor::onCustomMenuRequested);
    connect(page, &QWebPage::selectionChanged, this, &WysiwygEditor::focusChanged);
    connect(page, &QWebPage::scrollRequested, this, &WysiwygEditor::onScrollRequested);
    connect(page, &QWebPage::contentsChanged, this, &WysiwygEditor::textChanged);
    connect(page->action(QWebPage::Paste), &QAction::triggered, this, &WysiwygEditor::processClipboard);

    // Comes after the connections above, so this first document already reports through
    // loadFinished and selectionChanged. The base URL lets relative addresses resolve against the
    // local files folder.
    setHtml(QLatin1String(kFirstDocument), QUrl::fromLocalFile(filesDirPath()));
    view->setFocus();
    initFontSettings();
    connectEditActions();
    connectFormatActions();
}

WysiwygEditor::~WysiwygEditor()
{
    // The page and its actions still signal while the widget tree goes down.
    QWebPage* page = m_ui->webView->page();
    // The web view is a child widget and is destroyed by the QWidget base class, when the members
    // of this class are already gone. A signal reaching a slot of the editor at that point would
    // use m_ui after its deletion, so the connections are cut first.
    page->disconnect(this);
    m_ui->webView->disconnect(this);
    m_eventFilter->disconnect(this);
    for (const QWebPage::WebAction action : { QWebPage::Undo, QWebPage::Redo, QWebPage::Cut, QWebPage::Copy,
             QWebPage::Paste, QWebPage::CopyLinkToClipboard }) {
        page->action(action)->disconnect(this);
    }
    delete m_ui;
}

QWebView* WysiwygEditor::webView() const
{
    return m_ui->webView;
}

QString WysiwygEditor::toHtml() const
{
    return m_ui->webView->page()->mainFrame()->toHtml();
}

QString WysiwygEditor::toPlainText() const
{
    return m_ui->webView->page()->mainFrame()->toPlainText();
}

void WysiwygEditor::setHtml(const QString& html, const QUrl& baseUrl)
{
    m_ui->webView->setHtml(html, baseUrl);
}

// Returns the src values in document order and each once, so a picture used twice is listed once.
// The values are as written in the page, whether local or remote.
QStringList WysiwygEditor::inlineImages() const
{
    QStringList sources;
    const QWebElementCollection images = m_ui->webView->page()->mainFrame()->findAllElements(QStringLiteral("img"));
    for (const QWebElement& image : images) {
        const QString source = image.attribute(QStringLiteral("src"));
        if (!sources.contains(source)) {
            sources << source;
        }
    }
    return sources;
}

// Calling it again swaps the existing block in place, so changing the signature neither adds a
// second one nor moves it. Without a block, it is added at the end of the body.
void WysiwygEditor::appendSignature(const QString& html)
{
    // Inserted through the element interface: the signature never passes through a script.
    const QString block = QString::fromLatin1(kSignatureBlock).arg(html);
    QWebFrame* frame = m_ui->webView->page()->mainFrame();
    QWebElement ours = frame->findFirstElement(QLatin1String(kSignatureSelector));
    if (!ours.isNull()) {
        ours.replace(block);
        return;
    }
    frame->findFirstElement(QStringLiteral("body")).appendInside(QLatin1String("<br>") + block + QLatin1String("<br>"));
}

void WysiwygEditor::removeSignature()
{
    QWebElement ours = m_ui->webView->page()->mainFrame()->findFirstElement(QLatin1String(kSignatureSelector));
    if (!ours.isNull()) {
        ours.removeFromDocument();
    }
}

void WysiwygEditor::setFocus()
{
    m_ui->webView->setFocus();
}

bool WysiwygEditor::isModified() const
{
    return m_ui->webView->isModified();
}

// Runs ahead of the web view's own handling. Apart from Backtab, events are only observed and go
// on to the view.
bool WysiwygEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->webView) {
        if (event->type() == QEvent::Paint || event->type() == QEvent::WindowActivate) {
            // Stays true from the first paint on; a window activation alone does not set it.
            m_painted = m_painted || event->type() == QEvent::Paint;
            // Not in the middle of painting or activating.
            startPendingSpellingWalk(true);
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab) {
            // Consumed here, so the page does not handle the key as well; the signal leaves the
            // reaction to the owner.
            emit backtabPressed();
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            const QPoint pos = static_cast<QContextMenuEvent*>(event)->pos();
            const QWebHitTestResult hit = m_ui->webView->page()->currentFrame()->hitTestContent(pos);
            if (!hit.linkUrl().isEmpty()) {
                // The event is seen here before the view turns it into customContextMenuRequested,
                // so the link is set before onCustomMenuRequested() runs.
                setLinkUrlToPageActions(hit.linkUrl());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Script is off in the page (it shows reopened and quoted messages); the editor's own scripts
// run through an element, which that setting does not stop.
QVariant WysiwygEditor::runScript(const QString& script) const
{
    return m_ui->webView->page()->mainFrame()->documentElement().evaluateJavaScript(script);
}

void WysiwygEditor::execCommand(const QString& command)
{
    runScript(
        QStringLiteral("document.execCommand(%1, false, null)").arg(toJsString(command)));
}

void WysiwygEditor::execCommand(const QString& command, const QString& value)
{
    // Both texts are filled in by one arg() call, so a "%1" inside the value is not taken for a
    // placeholder.
    runScript(
        QStringLiteral("document.execCommand(%1, false, %2)").arg(toJsString(command), toJsString(value)));
}

bool WysiwygEditor::queryCommandState(const QString& command)
{
    const QVariant result = runScript(
        QStringLiteral("document.queryCommandState(%1)").arg(toJsString(command)));
    // The result is compared as text: a true boolean converts to "true", and an invalid result
    // converts to an empty string and counts as off.
    return result.toString().simplified().toLower() == QLatin1String("true");
}

QVariant WysiwygEditor::queryCommandValue(const QString& command)
{
    return runScript(
        QStringLiteral("document.queryCommandValue(%1)").arg(toJsString(command)));
}

void WysiwygEditor::initFontSettings()
{
    connect(m_ui->comboFont, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        formatFontName(m_ui->comboFont->itemText(index));
        // Gives the focus back to the page, so the user can type on right after choosing a font.
        m_ui->webView->setFocus();
    });

    QComboBox* sizes = m_ui->comboFontSize;
    sizes->addItems({ "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72" });
    sizes->setValidator(new QIntValidator(1, 1638, sizes));
    // Without this an editable combo box would complete a typed "1" to a longer entry of the list.
    sizes->setCompleter(nullptr);
    // Selects "11", the size of the first document: 15 pixels x 0.75 is 11.25, rounded to 11. Done
    // before the connection below, so it does not format anything.
    sizes->setCurrentIndex(3);
    connect(sizes, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, sizes](int index) {
        formatFontSize(sizes->itemText(index));
        m_ui->webView->setFocus();
    });

    setColorSwatch(m_ui->toolButtonColor, kFontColorProperty, Qt::black);
    setColorSwatch(m_ui->toolButtonBackground, kBkgColorProperty, Qt::white);
    connect(m_ui->toolButtonColor, &QToolButton::clicked, this, &WysiwygEditor::formatTextColor);
    connect(m_ui->toolButtonBackground, &QToolButton::clicked, this, &WysiwygEditor::formatBkgColor);
    for (QToolButton* button : { m_ui->toolButtonColor, m_ui->toolButtonBackground }) {
        connect(button, &QToolButton::clicked, m_ui->webView, [this]() { m_ui->webView->setFocus(); });
    }
}

void WysiwygEditor::connectEditActions()
{
    const QList<QPair<QToolButton*, QWebPage::WebAction>> buttons = { { m_ui->toolButtonUndo, QWebPage::Undo },
        { m_ui->toolButtonRedo, QWebPage::Redo }, { m_ui->toolButtonCut, QWebPage::Cut },
        { m_ui->toolButtonCopy, QWebPage::Copy }, { m_ui->toolButtonPaste, QWebPage::Paste } };
    for (const auto& button : buttons) {
        // Each button triggers the page's own action, and adjustActions() copies the action's
        // enabled state back to the button whenever the action changes.
        QAction* action = m_ui->webView->pageAction(button.second);
        connect(button.first, &QToolButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, this, &WysiwygEditor::adjustActions);
    }
}

void WysiwygEditor::connectFormatActions()
{
    const QList<QPair<QToolButton*, void (WysiwygEditor::*)()>> buttons
        = { { m_ui->toolButtonBold, &WysiwygEditor::formatBold }, { m_ui->toolButtonItalic, &WysiwygEditor::formatItalic },
              { m_ui->toolButtonUnderline, &WysiwygEditor::formatUnderline },
              { m_ui->toolButtonAlignLeft, &WysiwygEditor::formatAlignLeft },
              { m_ui->toolButtonAlignCenter, &WysiwygEditor::formatAlignCenter },
              { m_ui->toolButtonAlignRight, &WysiwygEditor::formatAlignRight },
              { m_ui->toolButtonAlignJustify, &WysiwygEditor::formatAlignJustify },
              { m_ui->toolButtonImage, &WysiwygEditor::insertImage },
              { m_ui->toolButtonHyperlink, &WysiwygEditor::createLink },
              { m_ui->toolButtonListNumber, &WysiwygEditor::formatNumberedList },
              { m_ui->toolButtonListBullet, &WysiwygEditor::formatBulletedList } };
    for (const auto& button : buttons) {
        connect(button.first, &QToolButton::clicked, this, button.second);
        // Connected after the format slot, and slots run in the order of connection, so the focus
        // returns to the page once the command is done.
        connect(button.first, &QToolButton::clicked, m_ui->webView, [this]() { m_ui->webView->setFocus(); });
    }
}

void WysiwygEditor::setColorSwatch(QWidget* button, const char* property, const QColor& color)
{
    static_cast<QToolButton*>(button)->setIcon(colorSwatch(color));
    // The property is what the colour dialogs start from, so icon and property have to change
    // together.
    button->setProperty(property, color);
}

void WysiwygEditor::formatFontName(const QString& fontFamily)
{
    execCommand(QStringLiteral("fontName"), fontFamily);
}

// The fontSize command knows only the sizes 1 to 7, so the selection is first marked with 7 and
// the marked elements are then given pixels. Points become pixels by dividing by 0.75: 11 gives
// 14.67, rounded to 15, which the size script reads back as 11.
void WysiwygEditor::formatFontSize(const QString& value)
{
    if (value.isEmpty()) {
        return;
    }
    const int pixels = qRound(value.toDouble() / 0.75);
    // Kept for focusChanged(): with a bare caret the command affects text typed later, whose size
    // 7 elements do not exist yet and are converted on a later selection change.
    m_ui->webView->setProperty(kFontSizeProperty, pixels);
    QWebPage* page = m_ui->webView->page();
    // Keeps focusChanged() from running between the two steps, while the selection still carries
    // the marker size.
    const bool blocked = page->blockSignals(true);
    runScript(QStringLiteral("document.execCommand(\"fontSize\", false, \"7\");"));
    page->blockSignals(blocked);
    formatFontSize(pixels);
}

// Converts each size 7 element in the document, not just those in the selection. The earlier
// blocking state is put back rather than plain false, because the callers may already have blocked
// the page themselves.
void WysiwygEditor::formatFontSize(int pixels)
{
    QWebPage* page = m_ui->webView->page();
    const bool blocked = page->blockSignals(true);
    runScript(QString::fromLatin1(kFormatFontSizeScript).arg(pixels));
    page->blockSignals(blocked);
}

void WysiwygEditor::formatTextColor()
{
    const QColor color = DialogSeam::getColor(
        m_ui->toolButtonColor->property(kFontColorProperty).value<QColor>(), this, tr("Select Text Color"));
    // The colour is invalid when the dialog was cancelled; text and swatch then stay as they are.
    if (!color.isValid()) {
        return;
    }
    QWebPage* page = m_ui->webView->page();
    // Otherwise the selection change would start focusChanged() in the middle of the command.
    const bool blocked = page->blockSignals(true);
    execCommand(QStringLiteral("foreColor"), color.name());
    page->blockSignals(blocked);
    setColorSwatch(m_ui->toolButtonColor, kFontColorProperty, color);
}

void WysiwygEditor::formatBkgColor()
{
    const QColor color = DialogSeam::getColor(
        m_ui->toolButtonBackground->property(kBkgColorProperty).value<QColor>(), this, tr("Select Background Color"));
    if (!color.isValid()) {
        return;
    }
    QWebPage* page = m_ui->webView->page();
    const bool blocked = page->blockSignals(true);
    // hiliteColor colours the background of the selected text, not that of the whole block.
    execCommand(QStringLiteral("hiliteColor"), color.name());
    setColorSwatch(m_ui->toolButtonBackground, kBkgColorProperty, color);
    page->blockSignals(blocked);
}

void WysiwygEditor::formatBold()
{
    execCommand(QStringLiteral("bold"));
}

void WysiwygEditor::formatItalic()
{
    execCommand(QStringLiteral("italic"));
}

void WysiwygEditor::formatUnderline()
{
    execCommand(QStringLiteral("underline"));
}

// The four alignments exclude each other, so each of these slots unchecks the other three; its own
// button was already toggled by the click. setChecked() does not emit clicked, so no further
// command runs.
void WysiwygEditor::formatAlignLeft()
{
    m_ui->toolButtonAlignCenter->setChecked(false);
    m_ui->toolButtonAlignRight->setChecked(false);
    m_ui->toolButtonAlignJustify->setChecked(false);
    execCommand(QStringLiteral("justifyLeft"));
}

void WysiwygEditor::formatAlignCenter()
{
    m_ui->toolButtonAlignLeft->setChecked(false);
    m_ui->toolButtonAlignRight->setChecked(false);
    m_ui->toolButtonAlignJustify->setChecked(false);
    execCommand(QStringLiteral("justifyCenter"));
}

void WysiwygEditor::formatAlignRight()
{
    m_ui->toolButtonAlignLeft->setChecked(false);
    m_ui->toolButtonAlignCenter->setChecked(false);
    m_ui->toolButtonAlignJustify->setChecked(false);
    execCommand(QStringLiteral("justifyRight"));
}

void WysiwygEditor::formatAlignJustify()
{
    m_ui->toolButtonAlignLeft->setChecked(false);
    m_ui->toolButtonAlignCenter->setChecked(false);
    m_ui->toolButtonAlignRight->setChecked(false);
    execCommand(QStringLiteral("justifyFull"));
}

void WysiwygEditor::formatNumberedList()
{
    // A list is either numbered or bulleted, so the other button is released before the command
    // runs.
    m_ui->toolButtonListBullet->setChecked(false);
    execCommand(QStringLiteral("insertOrderedList"));
}

void WysiwygEditor::formatBulletedList()
{
    m_ui->toolButtonListNumber->setChecked(false);
    execCommand(QStringLiteral("insertUnorderedList"));
}

// Brings the tool bar in line with the text at the selection. During a spelling walk the change is
// either the walk's own step, which is merely noted, or a foreign one, which stops the walk and
// starts the pause timer before the tool bar is updated.
void WysiwygEditor::focusChanged()
{
    if (m_spellingSteps > 0) {
        if (m_spellingMoving) {
            m_spellingMoved = true;
            return; // a spelling walk: the tool bar follows the caret once it is back
        }
        // Someone else placed the selection (the user, a script): it stays where it is put; the
        // walk starts again later.
        m_pausedEveryPlace = m_spellingStep == QWebPage::MoveToNextChar;
        // Cleared before the walk is ended: the selection saved at its start is out of date now
        // that a new one has been placed.
        m_spellingSelectionSaved = false;
        endSpellingWalk(false);
        // Starting a running timer begins its interval anew, so the walk waits until the selection
        // has been left alone that long.
        m_spellingPause->start();
    }
    QWebPage* page = m_ui->webView->page();
    // The queries and the size conversion below run scripts on the page; a selectionChanged caused
    // by them would call this method again from within.
    const bool blocked = page->blockSignals(true);
    // The overlay lies over an image picked earlier and no longer fits the new selection.
    if (m_translucentWidget && m_translucentWidget->isVisible()) {
        m_translucentWidget->hide();
    }
    const QList<QPair<QToolButton*, const char*>> states = { { m_ui->toolButtonListNumber, "insertOrderedList" },
        { m_ui->toolButtonListBullet, "insertUnorderedList" }, { m_ui->toolButtonBold, "bold" },
        { m_ui->toolButtonItalic, "italic" }, { m_ui->toolButtonUnderline, "underline" },
        { m_ui->toolButtonAlignLeft, "justifyLeft" }, { m_ui->toolButtonAlignCenter, "justifyCenter" },
        { m_ui->toolButtonAlignRight, "justifyRight" }, { m_ui->toolButtonAlignJustify, "justifyFull" } };
    for (const auto& state : states) {
        // The format slots listen to clicked, which setChecked() does not emit, so showing a state
        // does not apply it.
        state.first->setChecked(queryCommandState(QLatin1String(state.second)));
    }

    // A background without an opaque rgb value shows as white.
    const QColor background = colorFromRgb(queryCommandValue(QStringLiteral("backColor")).toString(), 255);
    if (background.isValid()) {
        setColorSwatch(m_ui->toolButtonBackground, kBkgColorProperty, background);
    }
    // Here -1 makes an unreadable colour invalid, so the swatch keeps its last colour instead of
    // turning black.
    const QColor foreground = colorFromRgb(queryCommandValue(QStringLiteral("foreColor")).toString(), -1);
    if (foreground.isValid()) {
        setColorSwatch(m_ui->toolButtonColor, kFontColorProperty, foreground);
    }

    QString family = queryCommandValue(QStringLiteral("fontName")).toString();
    // Names with blanks may come in single quotes: 'Arial Black' has 13 characters, of which the
    // 11 from index 1 on are kept.
    if (family.startsWith(QLatin1Char('\''))) {
        family = family.mid(1, family.size() - 2);
    }
    const int familyIndex = m_ui->comboFont->findText(family, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (familyIndex >= 0) {
        // Unlike the buttons, the combo box reports changes made by code too; unblocked, it would
        // apply the font to the selection. A font that is not in the list leaves the box as it
        // was.
        const bool comboBlocked = m_ui->comboFont->blockSignals(true);
        m_ui->comboFont->setCurrentIndex(familyIndex);
        m_ui->comboFont->blockSignals(comboBlocked);
    }

    // Converts the size 7 elements that typing has made since the last call, and has to come
    // before the size is read, or the marker's size would be shown.
    formatFontSize(m_ui->webView->property(kFontSizeProperty).toInt());
    const QString size = runScript(QLatin1String(kGetSizeScript)).toString();
    if (size != m_ui->comboFontSize->currentText()) {
        const bool comboBlocked = m_ui->comboFontSize->blockSignals(true);
        m_ui->comboFontSize->setEditText(size);
        m_ui->comboFontSize->blockSignals(comboBlocked);
    }
    page->blockSignals(blocked);
}

// Runs when one of the connected page actions changes, for instance when Undo becomes available,
// and copies those states to the buttons.
void WysiwygEditor::adjustActions()
{
    m_ui->webView->setFocus();
    QWebView* view = m_ui->webView;
    m_ui->toolButtonUndo->setEnabled(view->pageAction(QWebPage::Undo)->isEnabled());
    m_ui->toolButtonRedo->setEnabled(view->pageAction(QWebPage::Redo)->isEnabled());
    m_ui->toolButtonCut->setEnabled(view->pageAction(QWebPage::Cut)->isEnabled());
    m_ui->toolButtonCopy->setEnabled(view->pageAction(QWebPage::Copy)->isEnabled());
    m_ui->toolButtonPaste->setEnabled(view->pageAction(QWebPage::Paste)->isEnabled());
    const bool bold = queryCommandState(QStringLiteral("bold"));
    const bool italic = queryCommandState(QStringLiteral("italic"));
    const bool underline = queryCommandState(QStringLiteral("underline"));
    m_ui->toolButtonBold->setChecked(bold);
    m_ui->toolButtonItalic->setChecked(italic);
    m_ui->toolButtonUnderline->setChecked(underline);
    // setChecked() does not trigger the action, so the text is not formatted again; these toggle
    // actions are not connected to this slot, so it does not call itself either.
    view->pageAction(QWebPage::ToggleBold)->setChecked(bold);
    view->pageAction(QWebPage::ToggleItalic)->setChecked(italic);
    view->pageAction(QWebPage::ToggleUnderline)->setChecked(underline);
}

void WysiwygEditor::createLink()
{
    bool accepted = false;
    const QString text
        = DialogSeam::getText(this, tr("Create link"), tr("Enter URL"), QLineEdit::Normal, QString(), &accepted);
    if (!accepted || text.isEmpty()) {
        return;
    }
    const QUrl url = guessUrlFromString(text);
    if (!url.isValid()) {
        return;
    }
    // The URL goes in as a quoted literal, so quotes typed by the user stay part of the address.
    execCommand(QStringLiteral("createLink"), url.toString());
    // Moves the caret on from the selected text, so typing does not replace the new link.
    m_ui->webView->pageAction(QWebPage::MoveToNextWord)->trigger();
}

// A link opens outside the editor, and only after the user has seen its full address and agreed.
void WysiwygEditor::openLink(const QUrl& url)
{
    const QMessageBox::StandardButton answer = DialogSeam::messageBox(this, QMessageBox::Question, tr("Open link"),
        tr("Open %1 ?").arg(url.toString()), QMessageBox::Open | QMessageBox::Cancel);
    if (answer == QMessageBox::Open) {
        QDesktopServices::openUrl(url);
    }
}

void WysiwygEditor::insertImage()
{
    const QString filter = tr("Common Graphics (*.png *.jpg *.jpeg *.gif);;")
        + tr("Portable Network Graphics (PNG) (*.png);;") + tr("JPEG (*.jpg *.jpeg);;")
        + tr("Graphics Interchange Format (*.gif);;");
    const QStringList files = DialogSeam::getOpenFileNames(this, tr("Open image(s)..."), QString(), filter);
    if (files.isEmpty()) {
        return;
    }
    for (const QString& file : files) {
        // A file that has vanished since it was chosen is skipped, and the others are still
        // inserted.
        if (QFileInfo::exists(file)) {
            execCommand(QStringLiteral("insertImage"), QUrl::fromLocalFile(file).toString());
        }
    }
    // One delayed scroll serves all the pictures; the page gets time to lay them out before the
    // caret's place is read.
    QTimer::singleShot(kCaretScrollDelayMs, this, &WysiwygEditor::timeout);
}

void WysiwygEditor::timeout()
{
    QWebFrame* frame = m_ui->webView->page()->mainFrame();
    const QRect caret = m_ui->webView->page()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The caret rectangle is relative to the visible part. With the page scrolled by 400 and the
    // caret at 250, the target is 650, which brings the caret's line to the top as far as the
    // page's length allows.
    const QPoint point = caret.topLeft() + frame->scrollPosition();
    frame->setScrollPosition(QPoint(0, point.y()));
}

// Copies the built-in dictionaries into the user's folder, for a language whose .aff file is
// missing or whose .dic file differs in size from the built-in one. A true result lets the
// constructor reload a speller that has found no dictionary so far.
bool WysiwygEditor::installDictionaries()
{
    bool installed = false;
    const QString folder = dictionariesDirPath();
    for (const char* language : { "en_US", "ru_RU" }) {
        const QString aff = QLatin1String(language) + QLatin1String(".aff");
        const QString dic = QLatin1String(language) + QLatin1String(".dic");
        const QString resourceAff = QLatin1String(kDictionaryResourceDir) + aff;
        const QString resourceDic = QLatin1String(kDictionaryResourceDir) + dic;
        // A program built without the dictionaries leaves the folder as it is.
        if (!QFileInfo::exists(resourceAff) || !QFileInfo::exists(resourceDic)) {
            continue;
        }
        if (!QFileInfo::exists(folder + aff)) {
            l.debug(this) << QStringLiteral("from: %1 to %2").arg(resourceAff, folder + aff);
            l.debug(this) << QStringLiteral("from: %1 to %2").arg(resourceDic, folder + dic);
        } else if (QFileInfo(folder + dic).size() != QFileInfo(resourceDic).size()) {
            // QFile::copy() does not overwrite, so the outdated pair has to go first. Both files
            // are replaced together, because a .dic file refers to the rules in its .aff file. A
            // missing .dic has size 0 and is also treated as different.
            QFile::remove(folder + aff);
            QFile::remove(folder + dic);
        } else {
            continue;
        }
        QFile::copy(resourceAff, folder + aff);
        QFile::copy(resourceDic, folder + dic);
        // Copies of resources are read-only; the next version must be able to replace them.
        QFile::setPermissions(folder + aff, QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(folder + dic, QFile::ReadOwner | QFile::WriteOwner);
        installed = true;
    }
    return installed;
}

void WysiwygEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can rewrap the text and shift the image, so a visible overlay has to be updated
    // after the base class has handled the event.
    if (m_translucentWidget && m_translucentWidget->isVisible()) {
        updateTranslucentWidget();
    }
}
