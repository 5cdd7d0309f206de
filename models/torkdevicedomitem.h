#pragma once
// The item of the device description models: only object and sub-object
// elements of a CANopen object list are children.
#include "project/model/domitem.h"

class TorkDeviceDomItem : public DomItem
{
public:
    using DomItem::DomItem;

    DomItem *createChild(const QDomNode &node, int row, DomItem *parent) override;
    bool acceptsChild(const QString &tagName) const override;

    TorkDeviceDomItem *child(int row);
    TorkDeviceDomItem *parentItem() const;
    // An empty "CANopenObject" inserted before the element at `row`, or
    // appended when `row` is not below the child count.
    bool insertObjectElement(int row);
};
