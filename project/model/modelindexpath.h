#pragma once
// Model index path ids: "MIDX-" followed by the row-column pairs from the
// top-level item down to an item, naming a project item across model
// rebuilds and in command texts.
#include <QModelIndex>
#include <QString>

class QAbstractItemModel;

QString modelIndexPathId(const QModelIndex &index);
// An id that is malformed (not "MIDX-", a part that is no number, more
// than three levels) gives an invalid index, never another item.
QModelIndex modelIndexFromPathId(const QAbstractItemModel *model, const QString &id);
