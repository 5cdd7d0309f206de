#include "project/model/domitem.h"

#include <QDomElement>

DomItem::DomItem(const QDomNode &node, int row, DomItem *parent) : m_node(node), m_parent(parent), m_row(row) {}

DomItem::~DomItem()
{
    qDeleteAll(m_children);
}

DomItem *DomItem::createChild(const QDomNode &node, int row, DomItem *parent)
{
    return new DomItem(node, row, parent);
}

bool DomItem::acceptsChild(const QString &) const
{
    return true;
}

void DomItem::readChildren()
{
    if (m_childCount >= 0)
        return;
    int row = 0;
    for (QDomNode n = m_node.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!acceptsChild(n.nodeName()))
            continue;
        m_children.insert(row, createChild(n, row, this));
        ++row;
    }
    m_childCount = row;
}

DomItem *DomItem::child(int row)
{
    readChildren();
    return m_children.value(row, nullptr);
}

int DomItem::childCount()
{
    readChildren();
    return m_childCount;
}

bool DomItem::removeChild(int row)
{
    readChildren();
    auto it = m_children.find(row);
    if (it == m_children.end())
        return false;
    DomItem *item = it.value();
    m_children.erase(it);
    --m_childCount;

    // Renumber the remaining children 0, 1, 2 ... in row order.
    QMap<int, DomItem *> renumbered;
    int r = 0;
    for (DomItem *c : qAsConst(m_children)) {
        c->m_row = r;
        renumbered.insert(r, c);
        ++r;
    }
    m_children.swap(renumbered);

    m_node.removeChild(item->m_node);
    delete item;
    return true;
}

bool DomItem::insertChild(int row, const QDomElement &element)
{
    readChildren();
    int newRow;
    if (row >= 0 && row < m_childCount) {
        m_node.insertBefore(element, m_children.value(row)->m_node);
        newRow = row;
    } else {
        m_node.appendChild(element);
        newRow = m_childCount;
    }
    QMap<int, DomItem *> shifted;
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
        const int r = it.key() >= newRow ? it.key() + 1 : it.key();
        it.value()->m_row = r;
        shifted.insert(r, it.value());
    }
    shifted.insert(newRow, createChild(element, newRow, this));
    m_children.swap(shifted);
    ++m_childCount;
    return true;
}

DomItem *TorkProjectDomItem::createChild(const QDomNode &node, int row, DomItem *parent)
{
    return new TorkProjectDomItem(node, row, parent);
}

bool TorkProjectDomItem::acceptsChild(const QString &tagName) const
{
    return tagName == QLatin1String("module");
}
