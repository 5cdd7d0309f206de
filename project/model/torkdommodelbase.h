/*
 * Declares the tree that the project classes edit and save. TorkDomModelBase is at once an item
 * model for views and the TorkModuleDocument that modules write through, and both sides act on the
 * one QDomDocument it holds. Indexes lead to DOM nodes through domNode() and domElement(), while
 * the editing helpers take elements and indexes together. Runtime status and info live beside the
 * document in hashes, so they are not part of what gets saved. Subclasses can replace the virtual
 * template, catalogue and depth methods.
 */
#pragma once
// The project document as an item model: rows are "module" elements. The
// model also keeps each module's runtime status and info text, which reach
// it in the GUI thread from the module threads.
#include <QAbstractItemModel>
#include <QDomDocument>
#include <QHash>
#include <QPersistentModelIndex>

#include "project/model/torkmoduledocument.h"

class DomItem;

namespace TorkRoles {
enum : int {
    Label = Qt::DisplayRole,
    Type = 256,
    RuntimeStatus = 257,
    RuntimeInfo = 258,
    Description = 259,
    PanelVisible = 272,
    UserLevel = 273,
};
}

// QAbstractItemModel has to stay the first base, because moc expects the QObject side of a
// multiple inheritance to lead.
class TorkDomModelBase : public QAbstractItemModel, public TorkModuleDocument
{
    Q_OBJECT
public:
    explicit TorkDomModelBase(const QDomDocument &document, QObject *parent = nullptr);
    ~TorkDomModelBase() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // TorkProjectBase::save refuses to write while this is false, so an empty model never
    // overwrites a project file.
    virtual bool hasRoot() const;
    // The base class's removeRow is not virtual, so this one hides it: a call through a
    // QAbstractItemModel pointer goes straight to removeRows().
    virtual bool removeRow(int row, const QModelIndex &parent = QModelIndex());
    void setRuntimeStatus(const QModelIndex &index, int status) override;
    void setRuntimeInfo(const QModelIndex &index, const QString &text) override;
    // Saving calls this with true before the XML is taken and with false afterwards, so the two
    // calls must undo each other.
    virtual void updateModuleDepth(bool clear);
    // A null element means there is no template; addModule then tries defaultModuleElement() and
    // gives up when that is null too.
    virtual QDomElement moduleTemplate(const QString &type);
    virtual QDomElement defaultModuleElement(const QString &type);
    virtual void loadModuleCatalog();

    // The returned QDomDocument is a shared handle, not a deep copy: edits through it change the
    // project without any model signal.
    QDomDocument document() const { return m_document; }
    QDomNode domNode(const QModelIndex &index) const;
    QDomElement domElement(const QModelIndex &index) const { return domNode(index).toElement(); }
    int projectRuntimeStatus() const { return m_projectRuntimeStatus; }
    QString rowRuntimeInfo(const QModelIndex &index) const;

    // Editing helpers of the project.
    bool appendModuleElement(const QDomElement &element, const QModelIndex &parent);
    bool removeModuleElements(const QString &label, const QString &type, const QModelIndex &index);
    // On success actual must be filled, since renameModule reports it, not newLabel, to its
    // caller.
    bool renameModuleElement(const QModelIndex &index, const QString &newLabel, QString *actual = nullptr);
    // The element is a handle, so labels set here show in the caller's element; addModule reads
    // the final label back that way.
    void assignUniqueLabels(QDomElement element, const QModelIndex &parent);
    static QDomElement findModuleElement(const QDomElement &searchRoot, const QString &type, const QString &label);
    QString uniqueLabel(const QString &label, const QStringList &labelsInUse, const QModelIndex &parent) const;
    void setModuleDepth(const QModelIndex &index, int depth, bool clear);

    // The module side of the document (see TorkModuleDocument).
    bool isModuleElement(const QModelIndex &index) const override;
    QList<QPair<QString, QString>> savedModuleProperties(const QModelIndex &index) const override;
    void writeModuleProperty(const QModelIndex &index, const QString &key, const QString &value) override;
    QList<QPair<QString, QString>> slaveElements(const QModelIndex &index) const override;
    void appendSlaveElement(const QModelIndex &index, const QString &label, const QString &type) override;
    void removeSlaveElement(const QModelIndex &index, const QString &label) override;
    void removeAllSlaveElements(const QModelIndex &index) override;

    // Catalogue texts shared by all models.
    static QString moduleDescription(const QString &type);
    static QString moduleDefaultLabel(const QString &type);

signals:
    void refreshRequired();
    void textDropped(const QModelIndex &index, const QString &text);
    // A module's property value was written under its element.
    void modulePropertyWritten(const QModelIndex &index, const QString &key, const QString &value);

protected:
    DomItem *itemFor(const QModelIndex &index) const;
    QDomElement projectRootElement() const;

    static QHash<QString, QString> &moduleDescriptions();
    static QHash<QString, QString> &moduleDefaultLabels();

private:
    void recomputeProjectStatus();

    QDomDocument m_document;
    DomItem *m_root = nullptr;
    // Persistent keys follow their rows when others are inserted or removed above them; plain
    // indexes would go stale.
    QHash<QPersistentModelIndex, int> m_runtimeStatus;
    QHash<QPersistentModelIndex, QString> m_runtimeInfo;
    int m_projectRuntimeStatus = 0;
};
