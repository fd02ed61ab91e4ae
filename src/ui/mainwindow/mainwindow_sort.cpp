// Sorting the message views: the table's header, the list mode's sort menu and the sort
// button's caption. A sort change goes into the folder's stored layout and refills the folder.
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include <QMenu>

namespace {
// Stands for the half of the choice that a menu action leaves open. It has to lie outside both
// ranges, since 0 is a real column and also the value of Qt::AscendingOrder.
const int kNoChoice = -1;
const char kSortColumnProperty[] = "sortColumn";
const char kSortOrderProperty[] = "sortOrder";

// The sort menu's columns, in the menu's order.
struct SortEntry
{
    // Kept as source text: QT_TRANSLATE_NOOP marks it for extraction, and tr() translates it when
    // the menu is built.
    const char* text;
    // The number is also the key into kOrderTexts and kCaptions. A new entry needs a row in both,
    // or it gets the plain order texts and leaves the button's caption as it was.
    int column;
};
const SortEntry kSortEntries[] = { { QT_TRANSLATE_NOOP("MainWindow", "Attachment"), 2 },
    { QT_TRANSLATE_NOOP("MainWindow", "Date"), 9 }, { QT_TRANSLATE_NOOP("MainWindow", "From"), 4 },
    { QT_TRANSLATE_NOOP("MainWindow", "Favorite"), 0 }, { QT_TRANSLATE_NOOP("MainWindow", "Subject"), 3 },
    { QT_TRANSLATE_NOOP("MainWindow", "To"), 5 }, { QT_TRANSLATE_NOOP("MainWindow", "Unread"), 11 },
    { QT_TRANSLATE_NOOP("MainWindow", "Importance"), 1 } };

// Order texts per sort column: descending, ascending.
struct OrderTexts
{
    int column;
    const char* descending;
    const char* ascending;
};
const OrderTexts kOrderTexts[] = {
    { 0, QT_TRANSLATE_NOOP("MainWindow", "Starred on Top"), QT_TRANSLATE_NOOP("MainWindow", "Unstarred on Top") },
    { 1, QT_TRANSLATE_NOOP("MainWindow", "High importance on Top"),
        QT_TRANSLATE_NOOP("MainWindow", "Low importance on Top") },
    { 2, QT_TRANSLATE_NOOP("MainWindow", "Attachments on Top"),
        QT_TRANSLATE_NOOP("MainWindow", "No Attachments on Top") },
    { 3, QT_TRANSLATE_NOOP("MainWindow", "Z to A"), QT_TRANSLATE_NOOP("MainWindow", "A to Z") },
    { 4, QT_TRANSLATE_NOOP("MainWindow", "Z to A"), QT_TRANSLATE_NOOP("MainWindow", "A to Z") },
    { 5, QT_TRANSLATE_NOOP("MainWindow", "Z to A"), QT_TRANSLATE_NOOP("MainWindow", "A to Z") },
    { 9, QT_TRANSLATE_NOOP("MainWindow", "Newest Messages on Top"),
        QT_TRANSLATE_NOOP("MainWindow", "Older Messages on Top") },
    { 11, QT_TRANSLATE_NOOP("MainWindow", "Read on Top"), QT_TRANSLATE_NOOP("MainWindow", "Unread on Top") },
};

struct Caption
{
    int column;
    const char* text;
};
const Caption kCaptions[] = { { 0, QT_TRANSLATE_NOOP("MainWindow", "Sort by Favorite") },
    { 1, QT_TRANSLATE_NOOP("MainWindow", "Sort by Importance") },
    { 2, QT_TRANSLATE_NOOP("MainWindow", "Sort by Attachment") },
    { 3, QT_TRANSLATE_NOOP("MainWindow", "Sort by Subject") }, { 4, QT_TRANSLATE_NOOP("MainWindow", "Sort by From") },
    { 5, QT_TRANSLATE_NOOP("MainWindow", "Sort by To") }, { 9, QT_TRANSLATE_NOOP("MainWindow", "Sort by Date") },
    { 11, QT_TRANSLATE_NOOP("MainWindow", "Sort by Unread") } };

// Columns whose natural first order is descending (stars, importance, attachments, newest).
bool descendingFirst(int column)
{
    // The other columns of the menu start ascending, so Unread (11) offers "Unread on Top" before
    // "Read on Top".
    return column == 0 || column == 1 || column == 2 || column == 9;
}
} // namespace

// The layout is written before the refill starts. The remembered message is selected in the
// callback handed to the refill, so that it is looked up among the newly sorted rows. Without a
// layout nothing is stored or refilled.
void MainWindow::readSortColumnAndOrder(int column, Qt::SortOrder order)
{
    FolderInfo* info = currentStoredLayout(true);
    if (!info) {
        return;
    }
    info->setSortColumn(column);
    info->setSortOrder(order);
    fillMessagesViewForCurrentFolder([this] { selectMessageInView(); });
}

void MainWindow::onSortListButtonClicked()
{
    // The point (0, height) is the button's lower left corner, so the menu opens just below it.
    // exec() returns once the menu has closed.
    m_sortListMenu->exec(m_ui->sortListButton->mapToGlobal(QPoint(0, m_ui->sortListButton->height())));
}

// The check marks and order texts are fixed as each action is added, from m_sortColumn and
// m_sortOrder at that moment. A later change of sort shows in the menu after the next call.
void MainWindow::createMenuForSortListButton()
{
    m_sortListMenu->clear();
    for (const SortEntry& entry : kSortEntries) {
        addSortMenuAction(tr(entry.text), entry.column, kNoChoice);
    }
    m_sortListMenu->addSeparator();
    // The column's natural order heads the pair: "Newest Messages on Top" for column 9, "A to Z"
    // for column 3.
    const QList<Qt::SortOrder> orders = descendingFirst(m_sortColumn)
        ? QList<Qt::SortOrder> { Qt::DescendingOrder, Qt::AscendingOrder }
        : QList<Qt::SortOrder> { Qt::AscendingOrder, Qt::DescendingOrder };
    for (Qt::SortOrder order : orders) {
        addSortMenuAction(getSortOrderTextForMenu(order), kNoChoice, order);
    }
}

void MainWindow::addSortMenuAction(const QString& text, int column, int order)
{
    QAction* action = m_sortListMenu->addAction(text);
    action->setCheckable(true);
    action->setProperty(kSortColumnProperty, column);
    action->setProperty(kSortOrderProperty, order);
    connect(action, &QAction::triggered, this, &MainWindow::onSortMenuActionTriggered);
    // The kNoChoice tests keep the open half from ever matching. setChecked() emits toggled, not
    // triggered, so marking the action starts no sort although the slot is already connected.
    action->setChecked((column != kNoChoice && column == m_sortColumn) || (order != kNoChoice && order == m_sortOrder));
}

void MainWindow::onSortMenuActionTriggered()
{
    // The action carries the whole choice in its properties. A direct call has no sender and
    // changes nothing.
    const auto* action = qobject_cast<const QAction*>(sender());
    if (!action) {
        return;
    }
    const int column = action->property(kSortColumnProperty).toInt();
    const int order = action->property(kSortOrderProperty).toInt();
    if (column == kNoChoice) {
        readSortColumnAndOrder(m_sortColumn, Qt::SortOrder(order));
    } else if (order == kNoChoice) {
        // The order is carried over: choosing Subject while Date is sorted descending gives column
        // 3 descending, "Z to A".
        readSortColumnAndOrder(column, m_sortOrder);
    }
    setSortButtonStatus();
}

// The same order reads differently per column: descending is "Starred on Top" for column 0 and "Z
// to A" for column 4. A column without a row gets the plain words.
QString MainWindow::getSortOrderTextForMenu(Qt::SortOrder order) const
{
    for (const OrderTexts& texts : kOrderTexts) {
        if (texts.column == m_sortColumn) {
            return tr(order == Qt::DescendingOrder ? texts.descending : texts.ascending);
        }
    }
    return order == Qt::DescendingOrder ? tr("Descending") : tr("Ascending");
}

// A column without a caption leaves the button's text unchanged.
void MainWindow::setSortButtonStatus()
{
    for (const Caption& caption : kCaptions) {
        if (caption.column == m_sortColumn) {
            m_ui->sortListButton->setText(tr(caption.text));
            return;
        }
    }
}
