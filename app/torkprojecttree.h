#pragma once
// The project tree of the main window; a tree view with no behaviour of its
// own, named so that style sheets can address it.
#include <QTreeView>

class TorkProjectTree : public QTreeView
{
    Q_OBJECT
public:
    explicit TorkProjectTree(QWidget *parent = nullptr) : QTreeView(parent) {}
};
