#pragma once
// TorkModuleDocument: what a module needs of the project document that holds
// its element. The project's item model implements it; a module finds it on
// the model passed to setupTorkModule and otherwise never touches the model.
#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QString>

class TorkModuleDocument
{
public:
    virtual ~TorkModuleDocument();

    // Called in the module host thread from setupTorkModule, while the
    // document's own thread waits for the module build to finish.
    virtual bool isModuleElement(const QModelIndex &index) const = 0;
    // The property values saved under the module's element, in document order.
    virtual QList<QPair<QString, QString>> savedModuleProperties(const QModelIndex &index) const = 0;

    // Called in the document's own thread: a module posts these calls there
    // and never waits for them.
    virtual void writeModuleProperty(const QModelIndex &index, const QString &key, const QString &value) = 0;
    virtual void setRuntimeStatus(const QModelIndex &index, int status) = 0;
    virtual void setRuntimeInfo(const QModelIndex &index, const QString &info) = 0;

    // Slave links recorded under the module's element as ("label", "type")
    // pairs, in document order. Called in the module host thread while the
    // document's own thread waits for the module build to finish.
    virtual QList<QPair<QString, QString>> slaveElements(const QModelIndex &index) const;
    virtual void appendSlaveElement(const QModelIndex &index, const QString &label, const QString &type);
    // Removes the first slave element with that label.
    virtual void removeSlaveElement(const QModelIndex &index, const QString &label);
    virtual void removeAllSlaveElements(const QModelIndex &index);
};
