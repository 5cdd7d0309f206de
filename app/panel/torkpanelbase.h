#pragma once
// The base of every content panel: binds a widget to its module's item in
// the project model and gives access to the module's element (label, type,
// description, panel documents stored in the project, modules below it).
#include "project/model/torkdommodelbase.h"

#include <QDomDocument>
#include <QList>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class TorkPanelBase : public QWidget
{
    Q_OBJECT
public:
    explicit TorkPanelBase(QWidget *parent = nullptr);
    ~TorkPanelBase() override;

    // Pending edits pushed to the module, panel documents stored; an empty
    // text on success, else a failure text.
    virtual QString saveToProject();
    // True: the panel talks to its module as its master (msgOut feeds the
    // module's slaveIn); false: as one of its slaves.
    virtual bool connectsAsMaster();
    virtual QString moduleLabel();
    virtual QString moduleType();
    virtual QString moduleDescription();
    // Stores the model and index; true when the index names a DOM element
    // of that model.
    virtual bool setupPanel(const QModelIndex &index, TorkDomModelBase *model);
    // True when the panel is bound.
    virtual bool prepareSave();

    // prepareSave, then saveToProject; the empty text when not bound.
    QString savePanel();

    bool isBound() const;
    TorkDomModelBase *projectModel() const { return m_model.data(); }
    QPersistentModelIndex moduleIndex() const { return m_index; }
    // The module's element; null when not bound.
    QDomElement moduleElement() const;

    // Panel documents kept in the module element under "docs/<name>".
    // A document without root element removes the stored one. The name
    // must be an XML name without colon; another name is refused.
    bool storeDocument(const QString &name, const QDomDocument &document);
    // A copy of the stored document (empty when the stored element is
    // empty); null when not bound or not stored.
    std::unique_ptr<QDomDocument> loadDocument(const QString &name);

    // "label" (and "type") of every module element below the panel's
    // module, in document order.
    QStringList childModuleLabels();
    QList<QPair<QString, QString>> childModules();

signals:
    // A stored panel document changed its content (the project's modified
    // flag listens; writes that change nothing stay silent).
    void documentChanged(const QString &name);

private:
    QPointer<TorkDomModelBase> m_model;
    QPersistentModelIndex m_index;
};
