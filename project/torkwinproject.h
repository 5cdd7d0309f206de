#pragma once
// TorkwinProject: the one open project of the main window. It owns the
// project model, the module host thread with the module map, the type
// registry's factories and the open panels; it stamps the project on save,
// binds each panel to its module and retransmits broadcasts to all modules
// and panels.
#include "app/panel/torkpanel.h"
#include "core/torkhostproject.h"
#include "core/torkmessage.h"
#include "project/model/torkdommodel.h"
#include "project/torkprojectbase.h"
#include "project/torktyperegistry.h"

#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>

#include "core/torkmoduleshost.h"

class TorkwinProject : public TorkProjectBase, public TorkHostProject
{
    Q_OBJECT
public:
    // The parent is the main window, which serves application control.
    explicit TorkwinProject(QObject *parent = nullptr);
    ~TorkwinProject() override;

    TorkDomModel *model() const override;
    bool loadDom(const QDomDocument &document) override;
    bool save(const QString &path, QString &error, bool saveCopy = false) override;
    void close(bool keepWorkingFolder) override;
    void resetWorkingDirectory() override;
    bool collectPendingWork(QString &reasons) override;
    void startModules() override;
    void migrateProjectText(QString &text) override;

    // A new panel for the item, bound to its module: the type's panel, else
    // the "unavailable" panel; null when the item has no type or the panel
    // cannot be set up.
    virtual TorkPanel *createContent(const QModelIndex &index);
    // Links the panel to the module of its item (a sub-panel to its parent's
    // module), sets it up and keeps it in the panel map.
    bool connectPanel(TorkPanel *panel, const QModelIndex &index);
    QMap<QPersistentModelIndex, QPointer<TorkPanel>> panelMap() const { return m_panels; }

    // The live module of a module item (same path id); false when none.
    bool findModuleByIndex(const QModelIndex &index, TorkModule *&module) const;

    int userLevel() const;
    void setUserLevel(int level);
    void setGuiMode(int mode);
    bool isIndexAccessible(const QModelIndex &index) const;
    // The top item, each child and its children, in that order: those
    // whose panel was visible, or all.
    QList<QPersistentModelIndex> panelIndexes(bool all) const;
    QString projectInfoStamp() const;

    QMap<QString, TorkContentFactory> contentFactories() const { return m_contentFactories; }
    TorkModulesHost *modulesHost() const { return m_host.data(); }

    // For the module host.
    TorkModuleMap &moduleMap() override { return m_modules; }
    QMap<QString, TorkModuleFactory> moduleFactories() const override { return m_moduleFactories; }
    TorkDomModelBase *hostModel() const override { return model(); }
    QObject *appControlWindow() const override { return parent(); }
    QObject *hostProjectObject() override { return this; }

signals:
    void userLevelChanged(int level);
    void broadcastRetransmitted(TorkMessage msg);

public slots:
    void textDropped(const QModelIndex &index, const QString &text);
    void broadcast(TorkMessage msg);
    void logMessage(TorkMessage msg);

private slots:
    // Property edits that panels send their modules are user changes.
    void panelMessage(TorkMessage msg);

private:
    void stampProjectInfo();
    // Makes a new model current: signals connected, the old one deleted
    // once the host no longer uses it.
    void replaceModel(TorkDomModel *next);

    QPointer<TorkModulesHost> m_host;
    TorkModuleMap m_modules;
    QMap<QString, TorkModuleFactory> m_moduleFactories;
    QMap<QString, TorkContentFactory> m_contentFactories;
    QMap<QPersistentModelIndex, QPointer<TorkPanel>> m_panels;
};
