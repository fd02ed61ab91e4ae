#pragma once

#include <Qt>

class QTreeWidget;

// Both wizards' contact lists tick or clear every row's check box at once.
void setAllRowsChecked(QTreeWidget* tree, int column, Qt::CheckState state);
