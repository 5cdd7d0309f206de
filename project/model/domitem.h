#pragma once
// A lazily built tree of items over DOM nodes. An item reads its children
// on first use and keeps only the child elements its type accepts.
#include <QDomNode>
#include <QList>
#include <QVector>

class QDomElement;

class DomItem
{
public:
    DomItem(const QDomNode &node, int row, DomItem *parent = nullptr);
    // Virtual: item types of other models derive from this one and are
    // deleted through it.
    virtual ~DomItem();

    DomItem(const DomItem &) = delete;
    DomItem &operator=(const DomItem &) = delete;

    // A new item of the same kind.
    virtual DomItem *createChild(const QDomNode &node, int row, DomItem *parent);
    virtual bool acceptsChild(const QString &tagName) const;

    DomItem *child(int row);
    DomItem *parent() const { return m_parent; }
    int row() const { return m_row; }
    int childCount();
    QDomNode node() const { return m_node; }

    // Removes the child item and its DOM node; later rows move up.
    bool removeChild(int row);
    // Inserts the element before the child at `row`, or appends it when
    // `row` is at or beyond the child count.
    bool insertChild(int row, const QDomElement &element);
    // Inserts the elements, in their order, as one block before the child
    // at `row` (appended when `row` is at or beyond the child count): one
    // pass over the later rows however many elements come.
    bool insertChildren(int row, const QList<QDomElement> &elements);

private:
    void readChildren();

    QDomNode m_node;
    QVector<DomItem *> m_children;
    DomItem *m_parent;
    int m_row;
    int m_childCount = -1;
};

// The project model's item: only "module" elements are children.
class TorkProjectDomItem : public DomItem
{
public:
    using DomItem::DomItem;
    DomItem *createChild(const QDomNode &node, int row, DomItem *parent) override;
    bool acceptsChild(const QString &tagName) const override;
};
