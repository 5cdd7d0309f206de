#pragma once
// Small read helpers over the project model for the main window.
#include <QModelIndex>
#include <QString>

class TorkDomModelBase;

// The text of the element named key directly under the project root, when
// its first child is a text node; else empty.
QString projectInfoText(const TorkDomModelBase *model, const QString &key);
// The item's display text; for an item two or more levels below the top
// level, its parent's text, " - " and its own.
QString projectItemTitle(const QModelIndex &index);
// The item's type key (role 256).
QString projectItemType(const QModelIndex &index);
