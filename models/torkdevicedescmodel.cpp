/*
 * Presents the object list of a device description as a tree of objects and sub-objects, and
 * exchanges rows as XML text. Each model index points to a TorkDeviceDomItem, whose DOM element
 * holds the attributes that data() reads by the column's attribute name. mimeData copies rows into
 * a new document; dropMimeData reads such text into a second model, merges rows it finds by node,
 * index and sub-index, and inserts the rest in data object id order. With a lockable node ID, one
 * locked ID stands in for the elements' own, in cells, ids and exports.
 */
#include "models/torkdevicedescmodel.h"

#include "can/frame/canopentext.h"
#include "can/frame/numbertext.h"
#include "models/torkdevicedomitem.h"
#include "models/xmlnames.h"
#include "project/files/outsidexml.h"

#include <QDebug>
#include <QHash>
#include <QMimeData>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

const QString kObjectList = QStringLiteral("CANopenObjectList");
const QString kObject = QStringLiteral("CANopenObject");
const QString kSubObject = QStringLiteral("CANopenSubObject");

// Object elements are found by their local name: files as devices ship
// them write "q2:CANopenObject".
bool isObjectElement(const QDomNode &node)
{
    return hasLocalName(node, kObject) || hasLocalName(node, kSubObject);
}

// The document's first object list. Only a document without any element
// gets one, as its root: a document has one root element, and a second one
// appended would be written out by every export.
QDomElement objectListOf(QDomDocument &doc, bool create)
{
    QDomElement list = firstElementByLocalName(doc, kObjectList);
    if (list.isNull() && create && doc.documentElement().isNull()) {
        list = doc.createElement(kObjectList);
        doc.appendChild(list);
    }
    return list;
}

// Index and sub-index texts show a radix: "1018" is hexadecimal and shows
// as "1018h"; "0x1018" and "1018h" stay as written.
QString withHexMark(const QString &value)
{
    // An empty value stays empty, since a lone "h" would otherwise show in the cell. The mark also
    // decides the number read later: a sub-index written "10" becomes "10h" and counts as 16.
    if (value.isEmpty() || value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        || value.endsWith(QLatin1Char('h'), Qt::CaseInsensitive))
        return value;
    return value + QLatin1Char('h');
}

// Compares the texts as written, so "1018" and "0x1018" are different here. An absent attribute
// reads as an empty text and therefore matches an empty subIndex; an empty node leaves the node ID
// out of the comparison.
bool matchesIds(const QDomElement &e, const QString &node, const QString &index, const QString &subIndex)
{
    return e.attribute(QStringLiteral("index")) == index && e.attribute(QStringLiteral("subIndex")) == subIndex
        && (node.isEmpty() || e.attribute(QStringLiteral("nodeId")) == node);
}

// The rows of a model keyed as findObject looks them up, so that a drop of
// many rows looks each one up at once instead of scanning every row.
class RowKeys
{
public:
    struct Row {
        int node = 0;
        int sub = 0;
        bool hasChildren = false;
        QHash<int, QModelIndex> children; // the first sub-object of each sub-index
        QModelIndex index; // invalid for a row still to be inserted
        int pending = -1; // its place among the rows to insert
    };
    // A hit is either a row of the model, with a valid index, or a row still to be inserted, with
    // pending at 0 or above. Callers test pending first, because such a hit has no valid index.
    struct Found {
        bool any = false;
        QModelIndex index;
        int pending = -1;
    };

    // Takes a snapshot of the model: the stored indexes are plain ones and do not follow later
    // insertions or removals, so the look-ups have to be done before the rows change.
    explicit RowKeys(const TorkDeviceDescModel &model)
    {
        const int rows = model.rowCount();
        for (int r = 0; r < rows; ++r) {
            const QModelIndex row = model.index(r, 0);
            Row entry;
            entry.node = model.data(row.sibling(r, TorkDeviceDescModel::ColNodeId), NumericValueRole).toInt();
            entry.sub = model.data(row.sibling(r, TorkDeviceDescModel::ColSubIndex), NumericValueRole).toInt();
            entry.index = row;
            const int children = model.rowCount(row);
            entry.hasChildren = children > 0;
            for (int c = 0; c < children; ++c) {
                const QModelIndex child = model.index(c, 0, row);
                const int sub =
                    model.data(child.sibling(c, TorkDeviceDescModel::ColSubIndex), NumericValueRole).toInt();
                if (!entry.children.contains(sub))
                    entry.children.insert(sub, child);
            }
            // Column 0 is the index column, so the row's own index gives the key. Appending keeps
            // rows of the same index in row order, which find needs to return the first one.
            m_byIndex[model.data(row, NumericValueRole).toInt()].append(entry);
        }
    }

    // The first row in row order that findObject would give; a node of 0
    // on either side matches any node.
    Found find(quint32 node, quint32 index, quint8 sub) const
    {
        // Node and index are cut to 16 bits as findObject cuts them; both have to agree on what
        // counts as the same object.
        const int wantedNode = int(quint16(node));
        const auto rows = m_byIndex.constFind(int(quint16(index)));
        if (rows == m_byIndex.constEnd())
            return Found();
        for (const Row &row : *rows) {
            if (row.node != wantedNode && row.node != 0 && wantedNode != 0)
                continue;
            if (!row.hasChildren) {
                if (row.sub == int(sub))
                    return Found{true, row.index, row.pending};
                continue;
            }
            // Inside an object only the sub-index counts.
            const QModelIndex child = row.children.value(int(sub));
            // The first object with children that fits settles the search. If it lacks the
            // sub-index, nothing is found, even when a later row has the same index.
            return child.isValid() ? Found{true, child, -1} : Found();
        }
        return Found();
    }

    // Makes a row that waits for insertion visible to find, so that a second dropped row with the
    // same ids updates the waiting one instead of adding a duplicate. It has no children, so its
    // own sub-index is compared.
    void addPending(quint32 node, quint32 index, quint8 sub, int pending)
    {
        Row entry;
        entry.node = int(quint16(node));
        entry.sub = int(sub);
        entry.pending = pending;
        m_byIndex[int(quint16(index))].append(entry);
    }

private:
    QHash<int, QVector<Row>> m_byIndex;
};

// Sets every attribute of the source on the target, namespace declarations
// left out.
void copyAttributes(const QDomElement &source, QDomElement &target)
{
    // Attributes the source does not have keep their value on the target, so this merges rather
    // than replaces. Child nodes are not copied.
    const QDomNamedNodeMap attributes = source.attributes();
    for (int a = 0; a < attributes.count(); ++a) {
        const QDomAttr attr = attributes.item(a).toAttr();
        if (!isNamespaceDeclaration(attr.name()))
            target.setAttribute(attr.name(), attr.value());
    }
}

} // namespace

// Looks in three passes, from exact to inherited: objects that carry all the ids, sub-objects that
// carry all the ids themselves, and last the children of an object with that index. The last pass
// is for sub-objects that leave out the index: for "1018" and "01", a child with only subIndex
// "01" is found through its parent "1018".
QDomElement findObjectElement(const QDomDocument &doc, const QString &node, const QString &index,
                              const QString &subIndex)
{
    const QList<QDomElement> objects = elementsByLocalName(doc, kObject);
    for (const QDomElement &e : objects) {
        if (matchesIds(e, node, index, subIndex))
            return e;
    }
    const QList<QDomElement> subs = elementsByLocalName(doc, kSubObject);
    for (const QDomElement &e : subs) {
        if (matchesIds(e, node, index, subIndex))
            return e;
    }
    for (const QDomElement &e : objects) {
        if (e.attribute(QStringLiteral("index")) != index)
            continue;
        // Without a sub-index to look for, the object itself is the answer, whatever its own
        // subIndex attribute holds.
        if (subIndex.isEmpty())
            return e;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            if (c.attribute(QStringLiteral("subIndex")) == subIndex
                && (node.isEmpty() || c.attribute(QStringLiteral("nodeId")) == node))
                return c;
        }
    }
    return QDomElement();
}

TorkDeviceDescModel::TorkDeviceDescModel(const QDomDocument &document, bool nodeIdLockable, QObject *parent)
    : QAbstractItemModel(parent),
      m_nodeIdLockable(nodeIdLockable),
      m_document(document)
{
    // The list is created only for a document without a root element. With a root but no list, the
    // root item holds a null node, which insertRows and dropMimeData test for and refuse.
    m_rootItem = new TorkDeviceDomItem(objectListOf(m_document, true), 0);
}

TorkDeviceDescModel::~TorkDeviceDescModel()
{
    delete m_rootItem;
}

TorkDeviceDomItem *TorkDeviceDescModel::itemOf(const QModelIndex &index) const
{
    // The internal pointer means something only to the model that made the index, so an index of
    // another model must not reach the cast. An invalid index gives null rather than the root
    // item; callers that mean the root choose it themselves.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TorkDeviceDomItem *>(index.internalPointer());
}

QDomElement TorkDeviceDescModel::elementOf(const QModelIndex &index) const
{
    TorkDeviceDomItem *item = itemOf(index);
    return item ? item->node().toElement() : QDomElement();
}

QString TorkDeviceDescModel::attributeNameOf(int column) const
{
    // Asked through the virtual headerData, so a subclass that changes the columns there also
    // decides which attribute data() reads.
    return headerData(column, Qt::Horizontal, AttributeNameRole).toString();
}

QModelIndex TorkDeviceDescModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    TorkDeviceDomItem *parentItem = parent.isValid() ? itemOf(parent) : m_rootItem;
    if (!parentItem)
        return QModelIndex();
    TorkDeviceDomItem *child = parentItem->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TorkDeviceDescModel::parent(const QModelIndex &child) const
{
    TorkDeviceDomItem *item = itemOf(child);
    if (!item)
        return QModelIndex();
    TorkDeviceDomItem *parentItem = item->parentItem();
    // The root item stands for the list element and is never handed out as an index, so objects
    // are top-level rows. Parents are given in column 0, the only column for which rowCount
    // reports children.
    if (!parentItem || parentItem == m_rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TorkDeviceDescModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    TorkDeviceDomItem *item = parent.isValid() ? itemOf(parent) : m_rootItem;
    // The rows are the object elements only: comments and other elements
    // inside a list are no rows, so counting them would promise rows that
    // index() cannot give.
    return item ? item->childCount() : 0;
}

int TorkDeviceDescModel::columnCount(const QModelIndex &) const
{
    return BaseColumnCount;
}

QDomNamedNodeMap TorkDeviceDescModel::nodeAttributes(const QModelIndex &index) const
{
    const QDomElement e = elementOf(index);
    return e.isNull() ? QDomNamedNodeMap() : e.attributes();
}

QVariant TorkDeviceDescModel::data(const QModelIndex &index, int role) const
{
    const QDomElement element = elementOf(index);
    // An element without attributes gives nothing for any role, not even the locked node ID.
    if (element.isNull() || !element.hasAttributes())
        return QVariant();
    const int column = index.column();
    const bool shown = role == Qt::DisplayRole || role == Qt::EditRole;

    // The locked ID has to be returned before the attribute is read, since the element may carry a
    // different node ID from its file.
    if (m_nodeIdLockable && column == ColNodeId && shown)
        return m_lockedNodeId;

    // The id is put together from the numeric values of the sibling cells, so a locked node ID and
    // an inherited index go into it. Node 1, index 6041h and sub-index 0 give "001.6041h.00h".
    if (role == DataObjectIdRole) {
        const int node = data(index.sibling(index.row(), ColNodeId), NumericValueRole).toInt();
        const int objIndex = data(index.sibling(index.row(), ColIndex), NumericValueRole).toInt();
        const int subIndex = data(index.sibling(index.row(), ColSubIndex), NumericValueRole).toInt();
        return dataObjectId(quint32(node), quint32(objIndex), quint8(subIndex));
    }

    if (column == ColDataObjectId)
        return shown ? QVariant(data(index, DataObjectIdRole).toString()) : QVariant();

    const QString attribute = attributeNameOf(column);
    QString value = attribute.isEmpty() ? QString() : element.attribute(attribute).trimmed();
    // A sub-object may leave out its index and then takes its object's. The display text already
    // has its mark: a parent with "1018" gives "1018h", which withHexMark leaves alone.
    if (value.isEmpty() && column == ColIndex && index.parent().isValid())
        value = data(index.parent().sibling(index.parent().row(), ColIndex), Qt::DisplayRole).toString();

    if (shown) {
        QString text;
        switch (column) {
        case ColAccess:
            text = value.toLower().trimmed();
            break;
        case ColDataType: {
            // The table of names is asked with a marked code, so "0007" from the file is looked up
            // as "0007h".
            QString code = value;
            if (!code.endsWith(QLatin1Char('h'), Qt::CaseInsensitive))
                code += QLatin1Char('h');
            text = dataTypeName(code).toLower();
            break;
        }
        case ColObjectType:
            text = objectCodeName(value).toLower();
            break;
        case ColIndex:
        case ColSubIndex:
            text = withHexMark(value);
            break;
        default:
            text = value;
            break;
        }
        return text.isEmpty() ? QVariant() : QVariant(text);
    }

    if (role == NumericValueRole) {
        // A locked ID that is no plain number, such as "0 (scan)", becomes 0 when the caller
        // applies toInt, and node 0 matches any node in findObject.
        if (column == ColNodeId)
            return m_nodeIdLockable ? QVariant(m_lockedNodeId) : QVariant(parseSignedNumber(value));
        // The numbers are cut to the width of their field, 16 bits for the index and 8 for the
        // sub-index. An inherited index arrives here as marked text and is read like one of the
        // row's own.
        const QString marked = withHexMark(value);
        if (column == ColIndex)
            return int(quint16(parseUnsignedNumber(marked)));
        if (column == ColSubIndex)
            return int(quint8(parseUnsignedNumber(marked)));
        return 0;
    }
    return QVariant();
}

QVariant TorkDeviceDescModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    // Both tables are addressed by column number, so their order has to follow the column
    // constants, and a new column needs an entry in each. The data object id has an empty
    // attribute name because data() computes it.
    static const char *const headers[BaseColumnCount] = {
        QT_TR_NOOP("Index"),          QT_TR_NOOP("SubIx"),          QT_TR_NOOP("NodeId"),  QT_TR_NOOP("Name"),
        QT_TR_NOOP("Data Object Id"), QT_TR_NOOP("Value / Editor"), QT_TR_NOOP("Default"), QT_TR_NOOP("ObjType"),
        QT_TR_NOOP("DataType"),       QT_TR_NOOP("Access")};
    static const char *const attributes[BaseColumnCount] = {"index",    "subIndex",    "nodeId",       "name",
                                                            "",         "actualValue", "defaultValue", "objectType",
                                                            "dataType", "accessType"};
    if (section < 0 || section >= BaseColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return tr(headers[section]);
    if (role == AttributeNameRole) {
        if (section == ColDataObjectId)
            return QVariant();
        return QString::fromLatin1(attributes[section]);
    }
    return QVariant();
}

Qt::ItemFlags TorkDeviceDescModel::flags(const QModelIndex &index) const
{
    // Dropping is allowed for the invalid index too, so rows can be dropped on the free area below
    // the list or into an empty one.
    Qt::ItemFlags f = Qt::ItemIsDropEnabled;
    if (index.isValid()) {
        f |= Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
        // With a lockable node ID the column shows a value that does not come from the row, so its
        // cells are left disabled.
        if (!(m_nodeIdLockable && index.column() == ColNodeId))
            f |= Qt::ItemIsEnabled;
    }
    return f;
}

void TorkDeviceDescModel::setLockedNodeId(QString nodeId)
{
    if (!m_nodeIdLockable || nodeId == m_lockedNodeId)
        return;
    // The locked ID is part of each row's node cell and data object id, hence a full reset. It
    // also invalidates the persistent indexes in m_pendingRows, which delayedDataChangedSignal
    // then skips.
    beginResetModel();
    m_lockedNodeId = nodeId.trimmed();
    endResetModel();
}

QModelIndex TorkDeviceDescModel::findObject(const QString &node, const QString &index, const QString &subIndex) const
{
    const quint16 wantedNode = quint16(parseUnsignedNumber(node));
    const quint16 wantedIndex = quint16(parseUnsignedNumber(index));
    const quint16 wantedSub = quint16(parseUnsignedNumber(subIndex));

    const int rows = rowCount();
    for (int r = 0; r < rows; ++r) {
        const QModelIndex row = this->index(r, 0);
        const int rowNode = data(row.sibling(r, ColNodeId), NumericValueRole).toInt();
        // Nodes count as different only when both sides name one. Asked for node 5, a row with
        // node 5 and a row with node 0 both pass, and the first in row order wins.
        if (rowNode != wantedNode && rowNode != 0 && wantedNode != 0)
            continue;
        if (data(row, NumericValueRole).toInt() != wantedIndex)
            continue;
        const QModelIndex firstChild = this->index(0, 0, row);
        // An object without sub-objects is compared by its own sub-index and may be the answer
        // itself; if it does not fit, later rows with the same index are still tried.
        if (!firstChild.isValid()) {
            if (data(row.sibling(r, ColSubIndex), NumericValueRole).toInt() == wantedSub)
                return row;
            continue;
        }
        // Inside an object only the sub-index counts; its row itself is
        // never the answer.
        const int children = rowCount(row);
        for (int c = 0; c < children; ++c) {
            const QModelIndex child = this->index(c, 0, row);
            if (data(child.sibling(c, ColSubIndex), NumericValueRole).toInt() == wantedSub)
                return child;
        }
        // The first object that fits by node and index and has children ends the search, found or
        // not. RowKeys::find follows the same rule, so a change here belongs there too.
        return QModelIndex();
    }
    return QModelIndex();
}

QModelIndex TorkDeviceDescModel::indexOfDataObject(const QString &dataObjectId) const
{
    quint32 node = 0;
    quint32 index = 0;
    quint8 sub = 0;
    if (dataObjectId.isEmpty() || !parseDataObjectId(dataObjectId, node, index, sub))
        return QModelIndex();
    // The numbers go on as unmarked decimal text: index 1018h is passed as "4120", which is read
    // back as the same number.
    return findObject(QString::number(node), QString::number(index), QString::number(sub));
}

QString TorkDeviceDescModel::documentText() const
{
    return m_document.toString(1);
}

QMap<int, QModelIndex> TorkDeviceDescModel::rowsOf(const QModelIndexList &indexes) const
{
    // The map reduces the selected cells of a row to one entry and puts the rows in ascending
    // order, whatever order they were selected in. An empty list stands for all top-level rows,
    // which mimeDataAll relies on.
    QMap<int, QModelIndex> rows;
    if (indexes.isEmpty()) {
        const int n = rowCount();
        for (int r = 0; r < n; ++r)
            rows.insert(r, index(r, 0));
        return rows;
    }
    for (const QModelIndex &i : indexes)
        rows.insert(i.row(), i);
    return rows;
}

QDomElement TorkDeviceDescModel::exportCopy(const QDomElement &element, QDomDocument &target, bool dropNodeId,
                                            ExportKey &key) const
{
    // Only elements of objectType 7 are exported. For others the result is null and the key stays
    // unfilled, so callers have to test the copy before they use the key.
    if (!isObjectElement(element) || element.attribute(QStringLiteral("objectType")).trimmed() != QLatin1String("7"))
        return QDomElement();

    // A sub-object without an index of its own stands for its object's
    // index; it is tested and sorted by that index, not by an empty text.
    key.index = element.attribute(QStringLiteral("index"));
    const bool inheritsIndex = hasLocalName(element, kSubObject) && key.index.isEmpty();
    if (inheritsIndex)
        key.index = element.parentNode().toElement().attribute(QStringLiteral("index"));
    key.subIndex = element.attribute(QStringLiteral("subIndex"));
    // When the node ID is locked, the copies do not differ by node. The empty key makes the
    // duplicate checks ignore it.
    key.node = m_nodeIdLockable ? QString() : element.attribute(QStringLiteral("nodeId"));

    // Copies leave as plain object-list elements: prefixes and namespace
    // declarations of the source file would make the editor's drop skip them.
    QDomElement copy = plainElementCopy(target, element);
    if (m_nodeIdLockable) {
        if (dropNodeId)
            copy.removeAttribute(QStringLiteral("nodeId"));
        else
            copy.setAttribute(QStringLiteral("nodeId"), m_lockedNodeId);
    }
    // The copy leaves its parent behind and has to carry the index itself, or it could no longer
    // be identified in the flat list.
    if (inheritsIndex)
        copy.setAttribute(QStringLiteral("index"), key.index);
    // Called last, so that an override sees the node ID and index as they will be exported.
    cleanExportedElement(copy);
    return copy;
}

int TorkDeviceDescModel::copyObjectNode(const QDomElement &element, QDomDocument &target, bool dropNodeId) const
{
    ExportKey key;
    QDomElement copy = exportCopy(element, target, dropNodeId, key);
    // -1 stands for three cases: an element that is not exported, an object the target already
    // has, and a target with no place for a list.
    if (copy.isNull() || !findObjectElement(target, key.node, key.index, key.subIndex).isNull())
        return -1;

    QDomElement list = objectListOf(target, true);
    if (list.isNull())
        return -1;
    // Finds the first object sorted after the copy, comparing index and then sub-index as texts.
    // With 1000, 1018/00 and 6041 in the list, a copy of 1018/01 stops at 6041 and gets position
    // 2. Other elements in the list are passed over but counted.
    int position = 0;
    QDomElement before;
    for (QDomElement c = list.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (isObjectElement(c)) {
            const QString cIndex = c.attribute(QStringLiteral("index"));
            if (key.index < cIndex || (key.index == cIndex && key.subIndex < c.attribute(QStringLiteral("subIndex")))) {
                before = c;
                break;
            }
        }
        ++position;
    }
    if (before.isNull())
        list.appendChild(copy);
    else
        list.insertBefore(copy, before);
    return position;
}

// A hook for subclasses that remove more from an exported copy; the base model leaves the copy as
// it is.
void TorkDeviceDescModel::cleanExportedElement(QDomElement &) const {}

QStringList TorkDeviceDescModel::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

QMimeData *TorkDeviceDescModel::mimeData(const QModelIndexList &indexes) const
{
    const QMap<int, QModelIndex> rows = rowsOf(indexes);
    QDomDocument doc;
    // As copyObjectNode one by one would give, in one pass: the first copy
    // of each object counts, and the list is sorted by index and sub-index
    // texts, copies of equal texts in the order they came.
    struct Copied {
        ExportKey key;
        QDomElement element;
    };
    std::vector<Copied> copies;
    QSet<QString> anyNode; // index and sub-index
    QSet<QString> perNode; // index, sub-index and node
    const auto take = [&](const QDomElement &element) {
        Copied c;
        c.element = exportCopy(element, doc, false, c.key);
        if (c.element.isNull())
            return;
        const QString both = c.key.index + QLatin1Char('\n') + c.key.subIndex;
        const QString exact = both + QLatin1Char('\n') + c.element.attribute(QStringLiteral("nodeId"));
        // Applies the node rule of findObjectElement. After a copy of 1018/01 for node 5, one for
        // node 6 is kept, while one without a node key is dropped because it matches any node.
        if (c.key.node.isEmpty() ? anyNode.contains(both) : perNode.contains(both + QLatin1Char('\n') + c.key.node))
            return;
        anyNode.insert(both);
        perNode.insert(exact);
        copies.push_back(c);
    };
    for (const QModelIndex &i : rows) {
        const QDomElement element = elementOf(i);
        if (!i.isValid() || element.isNull())
            continue;
        take(element);
        // Sub-objects are taken whether or not their object was exported itself. They end up
        // beside the objects in one flat list, so a drop reads them as top-level rows.
        for (QDomElement c = firstChildByLocalName(element, kSubObject); !c.isNull();
             c = nextSiblingByLocalName(c, kSubObject))
            take(c);
    }
    // The list is created only when there is something to put in it. Otherwise the document stays
    // empty, its text too, and the caller gets null instead of an empty list.
    if (!copies.empty()) {
        std::stable_sort(copies.begin(), copies.end(), [](const Copied &a, const Copied &b) {
            return a.key.index < b.key.index || (a.key.index == b.key.index && a.key.subIndex < b.key.subIndex);
        });
        QDomElement list = objectListOf(doc, true);
        for (const Copied &c : copies)
            list.appendChild(c.element);
    }
    QString text = doc.toString(1);
    // The locked ID may be the text "0 (scan)", which is no node number; it leaves as node 1.
    text.replace(QStringLiteral("nodeId=\"0 (scan)\""), QStringLiteral("nodeId=\"1\""), Qt::CaseInsensitive);
    if (text.isEmpty())
        return nullptr;
    // The caller takes ownership of the returned object.
    auto *mime = new QMimeData;
    mime->setText(text);
    return mime;
}

QMimeData *TorkDeviceDescModel::mimeDataAll() const
{
    return mimeData(QModelIndexList());
}

Qt::DropActions TorkDeviceDescModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

bool TorkDeviceDescModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &)
{
    if (action != Qt::CopyAction && action != Qt::MoveAction)
        return false;
    // A document that has a root element but no object list has nowhere to
    // take rows.
    if (!data || m_rootItem->node().isNull())
        return false;
    const QString text = data->text();
    QDomDocument dropped;
    QString problem;
    if (text.isEmpty())
        return false;
    // The text is parsed before the model is touched, so a refused drop changes nothing.
    if (!parseOutsideXml(dropped, text, false, &problem)) {
        qWarning().noquote() << QStringLiteral("Dropped object list refused: invalid XML. %1").arg(problem);
        return false;
    }

    TorkDeviceDescModel incoming(dropped, m_nodeIdLockable);
    // The data object ids of both models have to be built from the same locked ID; with different
    // ones, known rows would not be found.
    if (m_nodeIdLockable)
        incoming.setLockedNodeId(m_lockedNodeId);

    // One pass over the dropped rows with keyed look-ups: rows already in
    // the list take the dropped attributes, the others are collected and
    // inserted afterwards in blocks, so that thousands of rows take one
    // pass over the list rather than one per row.
    RowKeys added(*this);
    struct NewRow {
        QString id;
        QDomElement element;
    };
    std::vector<NewRow> newRows;
    QList<QModelIndex> updated;
    QDomDocument own = m_rootItem->node().ownerDocument();
    bool anyTarget = false;
    const int droppedRows = incoming.rowCount();
    for (int r = 0; r < droppedRows; ++r) {
        const QModelIndex source = incoming.index(r, 0);
        const QDomElement sourceElement = incoming.elementOf(source);
        if (sourceElement.isNull())
            continue;
        const QString id = incoming.data(source, DataObjectIdRole).toString();
        quint32 node = 0;
        quint32 index = 0;
        quint8 sub = 0;
        // A row whose id cannot be parsed is not looked up. It is added as a new row, and later
        // rows cannot be merged into it.
        const bool keyed = !id.isEmpty() && parseDataObjectId(id, node, index, sub);
        const RowKeys::Found found = keyed ? added.find(node, index, sub) : RowKeys::Found();
        if (found.any && found.pending >= 0) {
            // The same object occurs twice in the dropped text: the later row's attributes go over
            // those of the element still waiting, and no second row is made.
            copyAttributes(sourceElement, newRows[size_t(found.pending)].element);
        } else if (found.any) {
            QDomElement targetElement = elementOf(found.index);
            if (targetElement.isNull())
                continue;
            copyAttributes(sourceElement, targetElement);
            updated.append(found.index);
        } else {
            // The element is made by the target's own document under its name without prefix. It
            // receives only attributes; children of the dropped element do not come along.
            NewRow row{id, own.createElement(xmlLocalName(sourceElement))};
            copyAttributes(sourceElement, row.element);
            // The current size is the place the row gets in newRows, so this has to come before
            // push_back.
            if (keyed)
                added.addPending(node, index, sub, int(newRows.size()));
            newRows.push_back(row);
        }
        anyTarget = true;
    }
    QStringList newIds;
    QList<QDomElement> newElements;
    for (const NewRow &row : newRows) {
        newIds.append(row.id);
        newElements.append(row.element);
    }
    insertDroppedRows(newIds, newElements);

    // The rows updated are signalled later where they then are.
    for (const QModelIndex &row : qAsConst(updated))
        m_pendingRows.append(QPersistentModelIndex(row));
    if (!m_pendingRows.isEmpty())
        QTimer::singleShot(1, this, &TorkDeviceDescModel::delayedDataChangedSignal);
    return anyTarget;
}

void TorkDeviceDescModel::insertDroppedRows(const QStringList &ids, const QList<QDomElement> &elements)
{
    const size_t count = size_t(ids.size());
    if (count == 0)
        return;
    // Each new row goes before the first row whose data object id is not
    // below its own, as one at a time would: in id order one pointer runs
    // once over the list.
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    // Sorting positions instead of the two lists keeps ids and elements paired. The sort is
    // stable, so rows with equal ids stay in the order they were dropped.
    std::stable_sort(order.begin(), order.end(),
                     [&ids](size_t a, size_t b) { return ids.at(int(a)) < ids.at(int(b)); });
    const int n = rowCount();
    std::vector<QString> existing(size_t(qMax(n, 0)));
    for (int r = 0; r < n; ++r)
        existing[size_t(r)] = data(index(r, 0), DataObjectIdRole).toString();
    // Each block is a place in the list as it is now, with the rows to go before it. With 1000h
    // and 6041h present, new rows 1018h/00h, 1018h/01h and 7000h give one block of two at 1 and
    // one block at 2, the end. Each block needs only one insert notification.
    std::vector<std::pair<int, QList<QDomElement>>> blocks;
    int at = 0;
    for (size_t i : order) {
        // The ids are compared as texts, which follows the numbers as long as they are padded as
        // in "001.6041h.00h".
        while (at < n && existing[size_t(at)] < ids.at(int(i)))
            ++at;
        if (blocks.empty() || blocks.back().first != at)
            blocks.emplace_back(at, QList<QDomElement>());
        blocks.back().second.append(elements.at(int(i)));
    }
    // From the last block to the first, so that the places still hold.
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        // The last row is inclusive: two rows at place 1 are announced as 1 to 2.
        beginInsertRows(QModelIndex(), block->first, block->first + block->second.size() - 1);
        m_rootItem->insertChildren(block->first, block->second);
        endInsertRows();
    }
}

void TorkDeviceDescModel::delayedDataChangedSignal()
{
    // The list is copied and emptied before signalling, because a receiver may cause another drop
    // that appends to it.
    const QList<QPersistentModelIndex> pending = m_pendingRows;
    m_pendingRows.clear();
    for (const QPersistentModelIndex &p : pending) {
        // Rows removed since the drop have become invalid and need no signal.
        if (!p.isValid())
            continue;
        const QModelIndex first = index(p.row(), 0, p.parent());
        emit dataChanged(first, first.sibling(first.row(), columnCount() - 1));
    }
}

bool TorkDeviceDescModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // Only objects can be inserted, not sub-objects. A row equal to rowCount() is allowed and
    // appends.
    if (count < 1 || parent.isValid() || row < 0 || row > rowCount() || m_rootItem->node().isNull())
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    bool all = true;
    for (int i = 0; i < count; ++i) {
        if (!m_rootItem->insertObjectElement(row + i)) {
            all = false;
            break;
        }
    }
    endInsertRows();
    return all;
}

bool TorkDeviceDescModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (count < 1 || parent.isValid() || row < 0 || row >= rowCount())
        return false;
    // Never announce more rows than there are.
    const int last = qMin(row + count, rowCount()) - 1;
    beginRemoveRows(QModelIndex(), row, last);
    for (int i = row; i <= last; ++i) {
        // The same row number is used each time, because the following rows move up after each
        // removal.
        if (!m_rootItem->removeChild(row))
            break;
    }
    endRemoveRows();
    return true;
}

bool TorkDeviceDescModel::removeRow(int row, const QModelIndex &parent)
{
    return removeRows(row, 1, parent);
}

bool TorkDeviceDescModel::insertRow(int row, const QModelIndex &parent)
{
    return insertRows(row, 1, parent);
}

bool TorkDeviceDescModel::removeIndexes(const QModelIndexList &indexes)
{
    if (indexes.isEmpty())
        return false;
    QList<int> rows;
    for (const QModelIndex &i : indexes) {
        // Several selected cells of a row count once, and sub-objects are left out because
        // removeRows accepts only top-level rows.
        if (i.isValid() && !i.parent().isValid() && !rows.contains(i.row()))
            rows.append(i.row());
    }
    // Removing from the bottom up keeps the remaining numbers right: with rows 2 and 5, taking out
    // 5 first leaves 2 where it was.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    bool any = false;
    // The call stands left of the "or" so that it runs for each row; on the right it would be
    // skipped after the first success.
    for (int r : rows)
        any = removeRow(r, QModelIndex()) || any;
    return any;
}
