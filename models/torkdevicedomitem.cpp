/*
 * Narrows a DOM tree to CANopen objects and sub-objects, and creates children of its own type so
 * that the static casts in child() and parentItem() hold.
 */
#include "models/torkdevicedomitem.h"

#include <QDomDocument>
#include <QDomElement>

DomItem *TorkDeviceDomItem::createChild(const QDomNode &node, int row, DomItem *parent)
{
    return new TorkDeviceDomItem(node, row, parent);
}

bool TorkDeviceDomItem::acceptsChild(const QString &tagName) const
{
    // By local name: files as devices ship them write "q2:CANopenObject".
    const int colon = tagName.lastIndexOf(QLatin1Char(':'));
    // Without a prefix the colon position is -1, so the text is taken from 0, the whole name.
    const QStringRef local = tagName.midRef(colon + 1);
    return local == QLatin1String("CANopenObject") || local == QLatin1String("CANopenSubObject");
}

TorkDeviceDomItem *TorkDeviceDomItem::child(int row)
{
    return static_cast<TorkDeviceDomItem *>(DomItem::child(row));
}

TorkDeviceDomItem *TorkDeviceDomItem::parentItem() const
{
    return static_cast<TorkDeviceDomItem *>(DomItem::parent());
}

bool TorkDeviceDomItem::insertObjectElement(int row)
{
    QDomDocument doc = node().ownerDocument();
    // Only a document can create elements, and a null node belongs to none.
    if (doc.isNull())
        return false;
    return insertChild(row, doc.createElement(QStringLiteral("CANopenObject")));
}
