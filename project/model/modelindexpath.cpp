/*
 * Writes a model index as a text of row-column pairs and finds the index again from such a text.
 * Writing climbs the parents and puts each pair in front; reading turns the parts into numbers
 * first and then walks down from the top level.
 */
#include "project/model/modelindexpath.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QVector>

QString modelIndexPathId(const QModelIndex &index)
{
    QString text = QStringLiteral("%1-%2").arg(index.row()).arg(index.column());
    // Row 2, column 0 below row 0, column 0 starts as "2-0" and becomes "0-0-2-0", so the id is
    // "MIDX-0-0-2-0".
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        text = QStringLiteral("%1-%2-%3").arg(i.row()).arg(i.column()).arg(text);
    return QStringLiteral("MIDX-") + text;
}

QModelIndex modelIndexFromPathId(const QAbstractItemModel *model, const QString &id)
{
    if (!model || !id.startsWith(QLatin1String("MIDX-")))
        return QModelIndex();
    QStringList parts = id.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // The prefix test above ensures that the first part is "MIDX", so the list is not empty here.
    parts.removeFirst();
    // An id names at most three levels; anything longer or not made of
    // numbers names no item at all.
    if (parts.size() < 2 || parts.size() > 6)
        return QModelIndex();
    QVector<int> p;
    for (const QString &part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok, 10);
        if (!ok || n < 0)
            return QModelIndex();
        p.append(n);
    }
    if (p.size() == 6) {
        const QModelIndex first = model->index(p[0], p[1]);
        const QModelIndex second = model->index(p[2], p[3], first);
        return second.isValid() ? model->index(p[4], p[5], second) : QModelIndex();
    }
    if (p.size() >= 4) {
        const QModelIndex first = model->index(p[0], p[1]);
        // An invalid parent means the top level to index(); without the check, a missing first
        // item would make it look up p[2] and p[3] among the top-level items.
        return first.isValid() ? model->index(p[2], p[3], first) : QModelIndex();
    }
    return model->index(p[0], p[1]);
}
