/*
 * Carries a project from load to close. loadDom swaps in a new model and startModules has the host
 * build the modules for it; createContent then makes a panel for an item and connectPanel wires it
 * to the module with the matching path id. Panels and modules are held by guarded pointers, so
 * either may vanish and is checked for null before use. close takes things down in the order
 * panels, modules, model, working folder, because panel destructors still write to the document.
 */
#include "project/torkwinproject.h"

#include "app/debuglog/torkdebuglog.h"
#include "app/panel/genericpanels.h"
#include "core/torkmoduleshost.h"
#include "project/config/configvariables.h"
#include "project/config/workingfolder.h"
#include "project/files/filehelpers.h"
#include "project/model/modelindexpath.h"
#include "project/model/projectmigration.h"
#include "project/projectlog.h"

#include <QDateTime>
#include <QDebug>

namespace {

// The generic panels serve every key that no subsystem registered before.
void registerGenericContent()
{
    for (const auto &entry : genericContentFactories())
        TorkTypeRegistry::instance().registerContent(entry.first, entry.second);
}

} // namespace

TorkwinProject::TorkwinProject(QObject *parent)
    : TorkProjectBase(parent, QStringLiteral(".torkpro"), QStringLiteral(".torkzip"), QStringLiteral(".torktpl"))
{
    registerTorkMessageMetaType();
    // The generic panels must be registered before the copies below are taken: a type registered
    // later does not reach this project. Keys that are already registered keep their own factory,
    // since registerContent refuses duplicates.
    registerGenericContent();
    m_moduleFactories = TorkTypeRegistry::instance().moduleFactories();
    m_contentFactories = TorkTypeRegistry::instance().contentFactories();

    // An empty model is in place before the host thread starts, so hostModel() has something to
    // return from the beginning. m_host is still null here, which replaceModel allows for.
    replaceModel(new TorkDomModel(QDomDocument(), this));
    m_host = new TorkModulesHost(this, this);
    m_host->start(QThread::InheritPriority);
}

TorkwinProject::~TorkwinProject()
{
    // Closing needs the host, which removes the modules, so the host is shut down only afterwards.
    // The map is cleared last because moduleMap() gives the host a reference to it, not a copy.
    close(false);
    TorkModulesHost::shutdownAndDelete(m_host.data());
    m_modules.clear();
}

TorkDomModel *TorkwinProject::model() const
{
    // The cast holds as long as each model passed to setModel is a TorkDomModel; replaceModel
    // accepts no other type.
    return static_cast<TorkDomModel *>(TorkProjectBase::model());
}

void TorkwinProject::migrateProjectText(QString &text)
{
    // The leading :: selects the free function. Without it the name would find this member, which
    // returns nothing.
    text = ::migrateProjectText(text);
}

void TorkwinProject::replaceModel(TorkDomModel *next)
{
    // Read before setModel, after which model() gives the new one. The user level is carried over
    // so that loading or closing a document does not change what the user may see.
    TorkDomModel *old = model();
    if (old)
        next->setUserLevel(old->userLevel());
    setModel(next);
    connect(next, &QAbstractItemModel::dataChanged, this, &TorkProjectBase::projectModelDataChanged);
    connect(next, &TorkDomModelBase::refreshRequired, this, &TorkProjectBase::projectModelRefreshRequired);
    connect(next, &TorkDomModelBase::textDropped, this, &TorkwinProject::textDropped);
    if (old) {
        old->disconnect(this);
        // A host still busy with an action that timed out may read the old
        // model: it then stays until the project goes.
        if (!m_host || !m_host->isBusy())
            old->deleteLater();
    }
}

bool TorkwinProject::loadDom(const QDomDocument &document)
{
    // The new model is built and checked before anything is replaced, so a document without a root
    // gives false and leaves the current model and its modules as they were.
    auto *next = new TorkDomModel(document, this);
    if (!next->hasRoot()) {
        delete next;
        return false;
    }
    replaceModel(next);
    startModules();
    return true;
}

void TorkwinProject::startModules()
{
    // The build comes first, because the loop below connects whatever m_modules holds at that
    // moment.
    if (m_host)
        m_host->doAction(TorkModulesHost::BuildModules);
    if (TorkDomModel *m = model())
        m->updateModuleDepth(false);

    // Unique connections: a module keeps exactly one link however often
    // the modules are rebuilt.
    const bool logging = messageLog() && messageLog()->isOpen();
    for (const QPointer<TorkModule> &p : qAsConst(m_modules)) {
        TorkModule *module = p.data();
        if (!module)
            continue;
        connect(this, &TorkwinProject::broadcastRetransmitted, module, &TorkModule::slaveIn, Qt::UniqueConnection);
        // Log links are made only when the log is open at this point. Modules started while it is
        // closed stay unlinked until startModules runs again.
        if (logging) {
            connect(module, &TorkModule::masterOut, this, &TorkwinProject::logMessage, Qt::UniqueConnection);
            connect(module, &TorkModule::slaveOut, this, &TorkwinProject::logMessage, Qt::UniqueConnection);
        }
    }
    emit projectModelRefreshRequired();
}

void TorkwinProject::close(bool keepWorkingFolder)
{
    qCDebug(lcProject).noquote() << QStringLiteral("TorkwinProject emits prepareToClose() ");
    emit prepareToClose();

    // Panel destructors save what they hold into the document that is going.
    const QMap<QPersistentModelIndex, QPointer<TorkPanel>> panels = m_panels;
    // The map is emptied before the first panel is deleted, so a lookup made from a panel's
    // destructor finds no panel that is going. The guarded pointers in the copy turn null if one
    // panel takes another with it, and deleting null does nothing.
    m_panels.clear();
    for (const QPointer<TorkPanel> &panel : panels)
        delete panel.data();

    // The modules go while their model is still current; only then is it exchanged for an empty
    // one.
    if (m_host)
        m_host->doAction(TorkModulesHost::RemoveAllModules);

    replaceModel(new TorkDomModel(QDomDocument(), this));

    if (!keepWorkingFolder && !workingFolder().isEmpty()) {
        qCDebug(lcProject).noquote() << QStringLiteral("Removing temporary working folder: ") + filePath();
        resetWorkingDirectory();
        removeOwnWorkingFolder();
    }
    // Must follow the block above, which still reads workingFolder() and filePath(). The modified
    // flag is cleared late as well, since a panel that saves while being deleted may set it
    // through documentChanged.
    clearPaths();
    setModified(false);
    emit projectModelRefreshRequired();
}

void TorkwinProject::resetWorkingDirectory()
{
    setWorkingDirectory(QString());
}

// Returns true when no panel objects. Each non-empty text from savePanel is a reason: two
// objecting panels give two lines in reasons and false. Entries whose item or panel is gone are
// skipped.
bool TorkwinProject::collectPendingWork(QString &reasons)
{
    // Every panel is asked, whatever the others answered.
    QStringList texts;
    for (auto it = m_panels.cbegin(); it != m_panels.cend(); ++it) {
        if (!it.key().isValid() || !it.value())
            continue;
        const QString text = it.value()->savePanel();
        if (!text.isEmpty())
            texts << text;
    }
    reasons = texts.join(QLatin1Char('\n'));
    return texts.isEmpty();
}

// The caller receives the panel without a parent widget. The map keeps only a guarded pointer to
// it, yet close() deletes it if it still exists then.
TorkPanel *TorkwinProject::createContent(const QModelIndex &index)
{
    const QString type = index.sibling(index.row(), 0).data(TorkRoles::Type).toString();
    if (type.isEmpty())
        return nullptr;
    TorkPanel *panel = nullptr;
    // value() gives an empty function for an unknown key, which tests false. An unknown type and a
    // factory that returns null therefore both end at the "unavailable" panel.
    if (const TorkContentFactory factory = m_contentFactories.value(type))
        panel = factory(nullptr);
    if (!panel) {
        if (const TorkContentFactory fallback = m_contentFactories.value(QStringLiteral("unavailable")))
            panel = fallback(nullptr);
    }
    if (!panel)
        return nullptr;
    // connectPanel enters the panel in the map even when its setup fails, so the entry has to be
    // taken out again before the panel is deleted.
    if (!connectPanel(panel, index)) {
        m_panels.remove(QPersistentModelIndex(index.sibling(index.row(), 0)));
        delete panel;
        return nullptr;
    }
    // The signal reports only later changes, so the current level is handed over once directly.
    panel->setUserLevel(userLevel());
    connect(this, &TorkwinProject::userLevelChanged, panel, &TorkPanel::setUserLevel);
    connect(this, &TorkwinProject::broadcastRetransmitted, panel, &TorkPanel::msgIn);
    return panel;
}

bool TorkwinProject::connectPanel(TorkPanel *panel, const QModelIndex &index)
{
    if (!panel)
        return false;
    if (messageLog() && messageLog()->isOpen())
        connect(panel, &TorkPanel::msgOut, this, &TorkwinProject::logMessage, Qt::UniqueConnection);

    // A sub-panel (two levels below the top item) serves its parent's
    // module; a direct child of the top item its own; the top item none.
    const QModelIndex item = index.sibling(index.row(), 0);
    QModelIndex moduleIndex;
    if (item.parent().isValid())
        moduleIndex = item.parent().parent().isValid() ? item.parent() : item;
    // findModuleByIndex can return true with a null module when the entry outlived its object,
    // hence both tests. Without a module the panel is still set up and kept.
    TorkModule *module = nullptr;
    if (moduleIndex.isValid() && findModuleByIndex(moduleIndex, module) && module) {
        qCDebug(lcProject).noquote() << QStringLiteral("connecting a panel with Module ") + module->name();
        // Both branches link the two directions of one side of the module. A panel acting as
        // master talks to the slave side, slaveIn and slaveOut; any other panel uses masterIn and
        // masterOut.
        if (panel->connectsAsMaster()) {
            connect(panel, &TorkPanel::msgOut, module, &TorkModule::slaveIn, Qt::UniqueConnection);
            connect(module, &TorkModule::slaveOut, panel, &TorkPanel::msgIn, Qt::UniqueConnection);
        } else {
            connect(panel, &TorkPanel::msgOut, module, &TorkModule::masterIn, Qt::UniqueConnection);
            connect(module, &TorkModule::masterOut, panel, &TorkPanel::msgIn, Qt::UniqueConnection);
        }
    }
    connect(panel, &TorkPanel::msgOut, this, &TorkwinProject::panelMessage, Qt::UniqueConnection);
    // Qt cannot make a unique connection to a lambda, so calling this twice for one panel adds a
    // second link; that only sets the same flag again.
    connect(panel, &TorkPanelBase::documentChanged, this, [this] { setModified(true); });

    // Setup runs after the links are made, so messages the panel sends during it already reach the
    // module and the modified check. The result is returned only after the map entry exists, so on
    // false the caller has to undo that entry.
    const bool ok = panel->setupContent(index, model());
    m_panels.insert(QPersistentModelIndex(item), panel);
    return ok;
}

void TorkwinProject::panelMessage(TorkMessage msg)
{
    if (msg.type == TM_SETPROPERTY && msg.status == TS_REQUEST)
        setModified(true);
}

bool TorkwinProject::save(const QString &path, QString &error, bool saveCopy)
{
    // Stamped before the base class writes, so the file contains the new stamp. This holds for
    // saved copies too.
    stampProjectInfo();
    return TorkProjectBase::save(path, error, saveCopy);
}

void TorkwinProject::stampProjectInfo()
{
    const QString key = QStringLiteral("projectinfo");
    const QString info = projectInfo(key);
    // Only the text before the first comma survives, so the info does not grow with each save:
    // "created A" becomes "created A, modified B" and then "created A, modified C". A head of
    // exactly "noupdate" turns stamping off.
    const QString head = info.section(QLatin1Char(','), 0, 0);
    if (head == QLatin1String("noupdate"))
        return;
    const QString stamp = tr("%1 %2 %3 %4")
                              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
                                   configValue(QStringLiteral("AppTitle")), configValue(QStringLiteral("AppVersion")),
                                   systemUserName().left(3));
    if (info.isEmpty())
        setProjectInfo(key, QStringLiteral("created ") + stamp);
    else
        setProjectInfo(key, head + QStringLiteral(", modified ") + stamp);
}

QString TorkwinProject::projectInfoStamp() const
{
    return projectInfo(QStringLiteral("projectinfo"));
}

bool TorkwinProject::findModuleByIndex(const QModelIndex &index, TorkModule *&module) const
{
    module = nullptr;
    // Compares path ids instead of the indexes themselves, so any index with the same path finds
    // the module. The search walks the map and takes the first match.
    const QString id = modelIndexPathId(index);
    for (auto it = m_modules.cbegin(); it != m_modules.cend(); ++it) {
        if (it.key().isValid() && modelIndexPathId(it.key()) == id) {
            module = it.value().data();
            return true;
        }
    }
    return false;
}

int TorkwinProject::userLevel() const
{
    const TorkDomModel *m = model();
    return m ? m->userLevel() : 0;
}

void TorkwinProject::setUserLevel(int level)
{
    TorkDomModel *m = model();
    // An unchanged level returns early, so userLevelChanged is emitted only for a real change.
    if (!m || m->userLevel() == level)
        return;
    m->setUserLevel(level);
    emit userLevelChanged(level);
}

void TorkwinProject::setGuiMode(int mode)
{
    if (TorkDomModel *m = model())
        m->setGuiMode(mode);
}

bool TorkwinProject::isIndexAccessible(const QModelIndex &index) const
{
    // An item without a level reads as 0 and is open to anyone at level 0 or above. An item that
    // requires 2 is refused at level 1 and allowed from 2 upwards.
    const int required = index.sibling(index.row(), 0).data(TorkRoles::UserLevel).toInt();
    if (!model())
        return required <= 0;
    return required <= userLevel();
}

QList<QPersistentModelIndex> TorkwinProject::panelIndexes(bool all) const
{
    QList<QPersistentModelIndex> out;
    const TorkDomModel *m = model();
    if (!m)
        return out;
    auto visit = [&](const QModelIndex &index) {
        if (all || m->domElement(index).attribute(QStringLiteral("panelVisible")) == QLatin1String("1"))
            out << QPersistentModelIndex(index);
    };
    const QModelIndex top = m->index(0, 0);
    if (!top.isValid())
        return out;
    visit(top);
    // Children are visited even when their parent was left out, so a visible sub-panel below a
    // hidden item is still listed. Deeper levels are not looked at.
    for (int r = 0; r < m->rowCount(top); ++r) {
        const QModelIndex child = m->index(r, 0, top);
        visit(child);
        for (int s = 0; s < m->rowCount(child); ++s)
            visit(m->index(s, 0, child));
    }
    return out;
}

void TorkwinProject::textDropped(const QModelIndex &index, const QString &text)
{
    // An item without an open panel gives a null pointer, and the drop is then ignored.
    const QPointer<TorkPanel> panel = m_panels.value(QPersistentModelIndex(index.sibling(index.row(), 0)));
    if (panel)
        panel->msgIn(TorkMessage(TM_DROP_DATA, TS_REQUEST, text));
}

void TorkwinProject::broadcast(TorkMessage msg)
{
    emit broadcastRetransmitted(msg);
    if (messageLog() && messageLog()->isOpen())
        messageLog()->write(QStringLiteral("broadcast: %1").arg(msg.toString(4)));
}

void TorkwinProject::logMessage(TorkMessage msg)
{
    // Tested again here because the links made while the log was open stay in place after it is
    // closed.
    if (messageLog() && messageLog()->isOpen())
        messageLog()->msgLogger(msg);
}
