// Window state between runs (BrevantMailClient.ini) and the two view modes.
#include "ui/common/common.h"
#include "share/tools/settingsfile.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

namespace {
// These strings are the stored names, used for both reading and saving: changing one makes the
// value saved under the old name go unread.
const char kSettingsKeyMainWindowGeometry[] = "MainWindowGeometry";
const char kSettingsKeyMainWindowViewMode[] = "MainWindowViewMode";
// Holds the right splitter's saveState() bytes, not a window geometry.
const char kSettingsKeyRightPanelGeometry[] = "RightPanelGeometry";
const char kSettingsKeyLeftRightSplitter[] = "LeftRightSplitterState";
const char kSettingsGroupRightSplitter[] = "RightSplitter";
const char kSettingsKeySplitterWidgetSize0[] = "WidgetSize0";
const char kSettingsKeySplitterWidgetSize1[] = "WidgetSize1";
const char kSettingsKeySplitterWidgetSize2[] = "WidgetSize2";
const char kSettingsKeyMsgTableColumns[] = "MessagesTableColumnsState";
const char kSettingsKeyFirstCloseToTray[] = "FirstCloseToTray";
} // namespace

// The signal is connected after the entries are added: the first entry added to an empty combo box
// becomes current and emits currentIndexChanged, which would run onViewModeChanged too early.
void MainWindow::initViewModeComboBox()
{
    m_ui->viewModeComboBox->addItem(tr("List View"), int(ListViewMode));
    m_ui->viewModeComboBox->addItem(tr("Table View"), int(TableViewMode));
    connect(m_ui->viewModeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &MainWindow::onViewModeChanged);
}

// The combo box itself holds the mode, as its entry's data, so neither the order of the entries
// nor their translated texts matter.
int MainWindow::currentViewMode() const
{
    return m_ui->viewModeComboBox->currentData().toInt();
}

void MainWindow::setCurrentViewMode(MainWindowViewModes mode)
{
    const int current = currentViewMode();
    const int index = m_ui->viewModeComboBox->findData(int(mode));
    // setCurrentIndex() emits nothing for the index already current, so the signal is sent by hand
    // to make onViewModeChanged run, for instance when the restored mode is the one the combo box
    // starts with.
    if (int(mode) == current) {
        // The selection does not change, but the mode is applied again.
        emit m_ui->viewModeComboBox->currentIndexChanged(index);
        return;
    }
    m_ui->viewModeComboBox->setCurrentIndex(index);
}

// Pane 0 shows in list mode and pane 1 in table mode; pane 2 is left alone. Orientation and
// visibility are set before the sizes, because setSizes() reads its numbers as widths or heights
// by the orientation.
void MainWindow::onViewModeChanged(int /*index*/)
{
    const bool table = currentViewMode() == TableViewMode;
    m_ui->splitter_rightPanel->setOrientation(table ? Qt::Vertical : Qt::Horizontal);
    m_ui->splitter_rightPanel->widget(0)->setVisible(!table);
    m_ui->splitter_rightPanel->widget(1)->setVisible(table);
    setSizesOfRightPanelSplitter(false);
    showMailbox([] {});
}

// Each QSize keeps both modes' layouts: its width serves the list mode, its height the table mode.
// Before the window was shown the splitter has no final size to divide, so nothing is done.
void MainWindow::setSizesOfRightPanelSplitter(bool recalculate)
{
    if (!m_wasShown) {
        return;
    }
    // A default QSize is invalid, which here means that no size was restored or worked out yet.
    if (!m_widgetSize0.isValid() || recalculate) {
        const QSize size = m_ui->splitter_rightPanel->size();
        const int w = size.width();
        const int h = size.height();
        // A pane hidden in a mode gets 0 there, and the last pane takes the odd pixel. A splitter
        // of 1001 x 700 gives 500, 0, 501 in list mode and 0, 350, 350 in table mode.
        m_widgetSize0 = QSize(w / 2, 0);
        m_widgetSize1 = QSize(0, h / 2);
        m_widgetSize2 = QSize(w - w / 2, h - h / 2);
    }
    if (currentViewMode() == TableViewMode) {
        m_ui->splitter_rightPanel->setSizes(
            { m_widgetSize0.height(), m_widgetSize1.height(), m_widgetSize2.height() });
    } else {
        m_ui->splitter_rightPanel->setSizes({ m_widgetSize0.width(), m_widgetSize1.width(), m_widgetSize2.width() });
    }
}

// Stores the dimension of the current mode alone, so dragging in the list mode leaves the table
// mode's heights as they were. A hidden pane reports 0.
void MainWindow::onRightSplitterMoved(int /*pos*/, int /*index*/)
{
    const QList<int> sizes = m_ui->splitter_rightPanel->sizes();
    if (sizes.size() < 3) {
        return;
    }
    QSize* panes[] = { &m_widgetSize0, &m_widgetSize1, &m_widgetSize2 };
    const bool table = currentViewMode() == TableViewMode;
    for (int i = 0; i < 3; ++i) {
        if (table) {
            panes[i]->setHeight(sizes.at(i));
        } else {
            panes[i]->setWidth(sizes.at(i));
        }
    }
}

// Takes effect once m_wasShown is set; it then applies the restored sizes, or halves the splitter
// when there are none.
void MainWindow::onWindowShown()
{
    setSizesOfRightPanelSplitter(false);
}

// The pane's own visibility decides, not the button's checked state. The arrow points right when
// the pane has just been hidden and left when it is back.
void MainWindow::onToggleAccountsTree(bool /*checked*/)
{
    QWidget* pane = m_ui->splitterLeftRightPanels->widget(0);
    const bool visible = pane->isVisible();
    pane->setVisible(!visible);
    m_ui->toggleAccountsButton->setArrowType(visible ? Qt::RightArrow : Qt::LeftArrow);
}

void MainWindow::restoreStateOfUi()
{
    SettingsFile settings(getConfigIniFilePath());
    if (settings.contains(QLatin1String(kSettingsKeyMainWindowGeometry))) {
        restoreGeometry(settings.value(QLatin1String(kSettingsKeyMainWindowGeometry)).toByteArray());
    }
    if (settings.contains(QLatin1String(kSettingsKeyRightPanelGeometry))) {
        m_ui->splitter_rightPanel->restoreState(
            settings.value(QLatin1String(kSettingsKeyRightPanelGeometry)).toByteArray());
    }
    // Comes after the splitter's restoreState(), which also brings back a stored orientation:
    // applying the mode sets the orientation and panes that belong to it.
    setCurrentViewMode(
        MainWindowViewModes(settings.value(QLatin1String(kSettingsKeyMainWindowViewMode), 0).toInt()));
    settings.beginGroup(QLatin1String(kSettingsGroupRightSplitter));
    // The current member is the default, so a missing key changes nothing and an invalid size
    // stays invalid, to be worked out later. The sizes are only read here;
    // setSizesOfRightPanelSplitter applies them.
    m_widgetSize0 = settings.value(QLatin1String(kSettingsKeySplitterWidgetSize0), m_widgetSize0).toSize();
    m_widgetSize1 = settings.value(QLatin1String(kSettingsKeySplitterWidgetSize1), m_widgetSize1).toSize();
    m_widgetSize2 = settings.value(QLatin1String(kSettingsKeySplitterWidgetSize2), m_widgetSize2).toSize();
    // The group must end before the next reads, or their keys would be looked up under
    // "RightSplitter/".
    settings.endGroup();
    if (settings.contains(QLatin1String(kSettingsKeyLeftRightSplitter))) {
        m_ui->splitterLeftRightPanels->restoreState(
            settings.value(QLatin1String(kSettingsKeyLeftRightSplitter)).toByteArray());
    }
    // A damaged value gives no layouts: they are then built from their defaults.
    m_tableSettings = readTableLayouts(settings.value(QLatin1String(kSettingsKeyMsgTableColumns)).toByteArray());
}

// Writes what restoreStateOfUi reads, under the same keys and group, so a change to one needs the
// same change in the other.
void MainWindow::saveStateOfUi()
{
    // Saved off the window's thread: a Quit waits for no sync of the file.
    SettingsFile settings(getConfigIniFilePath());
    settings.setValue(QLatin1String(kSettingsKeyMainWindowGeometry), saveGeometry());
    settings.setValue(QLatin1String(kSettingsKeyMainWindowViewMode), currentViewMode());
    settings.setValue(QLatin1String(kSettingsKeyRightPanelGeometry), m_ui->splitter_rightPanel->saveState());
    settings.setValue(QLatin1String(kSettingsKeyLeftRightSplitter), m_ui->splitterLeftRightPanels->saveState());
    settings.beginGroup(QLatin1String(kSettingsGroupRightSplitter));
    // Width and height are stored together, so the mode not shown now also gets its sizes back.
    settings.setValue(QLatin1String(kSettingsKeySplitterWidgetSize0), m_widgetSize0);
    settings.setValue(QLatin1String(kSettingsKeySplitterWidgetSize1), m_widgetSize1);
    settings.setValue(QLatin1String(kSettingsKeySplitterWidgetSize2), m_widgetSize2);
    settings.endGroup();
    settings.setValue(QLatin1String(kSettingsKeyMsgTableColumns), writeTableLayouts(m_tableSettings));
    // Each save writes false, whatever was stored before.
    settings.setValue(QLatin1String(kSettingsKeyFirstCloseToTray), false);
}
