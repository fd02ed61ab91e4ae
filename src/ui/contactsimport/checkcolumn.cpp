#include "ui/contactsimport/checkcolumn.h"

#include <QTreeWidget>

void setAllRowsChecked(QTreeWidget* tree, int column, Qt::CheckState state)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        // Only changes: each one is reported to the page.
        if (item->checkState(column) != state) {
            item->setCheckState(column, state);
        }
    }
}
