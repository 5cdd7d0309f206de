#pragma once
// TorkDeviceDescModel: the item model over a CANopen object list kept as XML
// in the style of a CiA 311 device description: a "CANopenObjectList" of
// "CANopenObject" elements, each of which may hold "CANopenSubObject"
// elements, every value an attribute. The model works on the very document
// it is given, so whoever made it sees each change. Elements are known by
// their local name, so files whose names carry namespace prefixes
// ("q2:CANopenObject") read the same, parsed with or without namespace
// processing; rows copied out are plain "CANopenObject" and
// "CANopenSubObject" elements. A document without any element gets an
// object list as its root; a document with another root but no list gives
// a model without rows and is left as it was.
#include "models/objectroles.h"

#include <QAbstractItemModel>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QStringList>

class QMimeData;
class TorkDeviceDomItem;

// The element of the document whose "index", "subIndex" and (when `node` is
// not empty) "nodeId" attributes are exactly the given texts: a plain object
// first, then a sub-object, then a sub-object found through its object.
// A null element when none matches.
QDomElement findObjectElement(const QDomDocument &doc, const QString &node, const QString &index,
                              const QString &subIndex);

class TorkDeviceDescModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column {
        ColIndex = 0,
        ColSubIndex = 1,
        ColNodeId = 2,
        ColName = 3,
        ColDataObjectId = 4,
        ColValue = 5,
        ColDefault = 6,
        ColObjectType = 7,
        ColDataType = 8,
        ColAccess = 9,
        BaseColumnCount = 10,
    };

    TorkDeviceDescModel(const QDomDocument &document, bool nodeIdLockable, QObject *parent = nullptr);
    ~TorkDeviceDescModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Every top-level row as MIME data.
    virtual QMimeData *mimeDataAll() const;
    virtual bool removeRow(int row, const QModelIndex &parent = QModelIndex());
    // Removes the top-level rows of the list, highest first. Sub-object
    // indexes are not top-level rows and are left alone.
    virtual bool removeIndexes(const QModelIndexList &indexes);
    virtual bool insertRow(int row, const QModelIndex &parent = QModelIndex());
    // Applied to every element copy that leaves the model.
    virtual void cleanExportedElement(QDomElement &element) const;

    QString lockedNodeId() const { return m_lockedNodeId; }
    bool isNodeIdLockable() const { return m_nodeIdLockable; }
    QDomDocument document() const { return m_document; }

    // Column-0 index of the object or sub-object; node "0" matches any node.
    QModelIndex findObject(const QString &node, const QString &index, const QString &subIndex) const;
    QModelIndex indexOfDataObject(const QString &dataObjectId) const;
    QDomNamedNodeMap nodeAttributes(const QModelIndex &index) const;
    QDomElement elementOf(const QModelIndex &index) const;
    QString documentText() const;
    // Row number to index; every top-level row (column 0) for an empty list.
    QMap<int, QModelIndex> rowsOf(const QModelIndexList &indexes) const;
    // Copies one VAR object or sub-object into the object list of `target`;
    // the position it took, or -1 when nothing was copied.
    int copyObjectNode(const QDomElement &element, QDomDocument &target, bool dropNodeId) const;

public slots:
    void setLockedNodeId(QString nodeId);
    void delayedDataChangedSignal();

protected:
    TorkDeviceDomItem *itemOf(const QModelIndex &index) const;
    TorkDeviceDomItem *rootItem() const { return m_rootItem; }
    // The attribute a column shows, through the virtual headerData.
    QString attributeNameOf(int column) const;

private:
    // The texts a copy is tested and sorted by; node is empty when the
    // node id is locked (any node matches).
    struct ExportKey {
        QString index;
        QString subIndex;
        QString node;
    };
    // The plain copy of a VAR object or sub-object as it leaves the model;
    // null for anything else.
    QDomElement exportCopy(const QDomElement &element, QDomDocument &target, bool dropNodeId, ExportKey &key) const;
    // Inserts new rows, each before the first row whose data object id is
    // not below its own, in blocks of rows that go to the same place.
    void insertDroppedRows(const QStringList &ids, const QList<QDomElement> &elements);

    QString m_lockedNodeId;
    const bool m_nodeIdLockable;
    QDomDocument m_document;
    TorkDeviceDomItem *m_rootItem = nullptr;
    // Rows updated by a drop whose change signal is still to come; kept as
    // persistent indexes so a sub-object row or a row that moved is signalled
    // where it now is.
    QList<QPersistentModelIndex> m_pendingRows;
};
