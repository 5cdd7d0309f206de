/*
 * Mirrors part of a DOM tree as items that know their parent and their row. Children are read
 * once, on first use; from then on the item list, the stored rows and the DOM are changed together
 * by the insert and remove methods. An accepted child that is added to or taken from the DOM in
 * another way goes unnoticed once the item has been read.
 */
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
    // -1 stands for "not read yet". A node without accepted children gets 0 and is not scanned
    // again.
    if (m_childCount >= 0)
        return;
    int row = 0;
    for (QDomNode n = m_node.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!acceptsChild(n.nodeName()))
            continue;
        m_children.append(createChild(n, row, this));
        ++row;
    }
    m_childCount = row;
}

DomItem *DomItem::child(int row)
{
    readChildren();
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

int DomItem::childCount()
{
    readChildren();
    return m_childCount;
}

bool DomItem::removeChild(int row)
{
    readChildren();
    if (row < 0 || row >= m_children.size())
        return false;
    DomItem *item = m_children.at(row);
    m_children.remove(row);
    --m_childCount;
    for (int r = row; r < m_children.size(); ++r)
        m_children.at(r)->m_row = r;

    // The item holds the node handle, so the DOM removal comes before the delete.
    m_node.removeChild(item->m_node);
    delete item;
    return true;
}

bool DomItem::insertChild(int row, const QDomElement &element)
{
    return insertChildren(row, {element});
}

bool DomItem::insertChildren(int row, const QList<QDomElement> &elements)
{
    readChildren();
    if (elements.isEmpty())
        return true;
    // With three children, row 1 gives first = 1 and a block before the second child; row -1 or 3
    // gives first = 3 and an append.
    const bool append = row < 0 || row >= m_childCount;
    const int first = append ? m_childCount : row;
    const QDomNode before = append ? QDomNode() : m_children.at(row)->m_node;
    QVector<DomItem *> added;
    added.reserve(elements.size());
    // acceptsChild is not asked here: the caller passes elements that this item type accepts, or
    // the list differs from what a fresh read would give.
    for (const QDomElement &element : elements) {
        if (before.isNull())
            m_node.appendChild(element);
        else
            m_node.insertBefore(element, before);
        added.append(createChild(element, first + added.size(), this));
    }
    // One insert opens the whole gap with null pointers and the loop fills it, so the later
    // children are moved once.
    m_children.insert(first, added.size(), nullptr);
    for (int i = 0; i < added.size(); ++i)
        m_children[first + i] = added.at(i);
    for (int r = first + added.size(); r < m_children.size(); ++r)
        m_children.at(r)->m_row = r;
    m_childCount += added.size();
    return true;
}

DomItem *TorkProjectDomItem::createChild(const QDomNode &node, int row, DomItem *parent)
{
    // The base version would make plain DomItems, and their acceptsChild takes every node.
    return new TorkProjectDomItem(node, row, parent);
}

bool TorkProjectDomItem::acceptsChild(const QString &tagName) const
{
    return tagName == QLatin1String("module");
}
