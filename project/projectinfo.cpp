/*
 * Reads texts for display from the project's DOM and from item data, giving empty strings where
 * something is missing.
 */
#include "project/projectinfo.h"

#include "project/model/torkdommodelbase.h"

QString projectInfoText(const TorkDomModelBase *model, const QString &key)
{
    if (!model)
        return QString();
    const QDomElement root = model->document().firstChildElement(QStringLiteral("TorkwinProject"));
    // A missing root or key yields null nodes whose children are null as well, so the one isText()
    // test below covers each absent step.
    const QDomNode first = root.firstChildElement(key).firstChild();
    return first.isText() ? first.nodeValue() : QString();
}

QString projectItemTitle(const QModelIndex &index)
{
    const QString own = index.data(Qt::DisplayRole).toString();
    // Depth below the top-level item: its children are 1, theirs 2.
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    if (depth >= 2)
        return index.parent().data(Qt::DisplayRole).toString() + QStringLiteral(" - ") + own;
    return own;
}

QString projectItemType(const QModelIndex &index)
{
    return index.data(TorkRoles::Type).toString();
}
