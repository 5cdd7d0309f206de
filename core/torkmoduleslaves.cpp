// Slave links of a master module: computed from the master's slave elements
// and its automatic slave list, connected directly or through a via module,
// and recorded under the master's element. Runs in the module host thread.
#include "core/corelog.h"
#include "core/torkmodule.h"

#include "project/model/torkmoduledocument.h"

#include <QDebug>
#include <QSet>

namespace {

QString nameAndType(const TorkModule *m)
{
    return m->name() + QStringLiteral(" [") + m->type() + QStringLiteral("]");
}

// An entry counts only while its element is still in the model and its module has not been
// destroyed.
bool usable(const TorkModuleMap::const_iterator &it)
{
    return it.key().isValid() && !it.value().isNull();
}

} // namespace

// One pass over the map fills three indexes, so that linking many masters need not scan the whole
// map for each. The lists keep the map's iteration order, which decides what "first of a type"
// means in setupSlaves().
TorkModule::SlaveLookup TorkModule::SlaveLookup::of(const TorkModuleMap &modules)
{
    SlaveLookup lookup;
    for (auto it = modules.cbegin(); it != modules.cend(); ++it) {
        if (!usable(it))
            continue;
        TorkModule *m = it.value();
        // The identity is read once here, under its lock, not per master.
        const QString type = m->type();
        lookup.all.append(m);
        lookup.byType[type].append(m);
        const QPair<QString, QString> key(m->name(), type);
        // When two modules share name and type, the first in map order stays the target of
        // recorded links.
        if (!lookup.byNameAndType.contains(key))
            lookup.byNameAndType.insert(key, m);
    }
    return lookup;
}

// Builds a lookup for this one master; a caller that links many masters builds it once and passes
// it in, as buildModules() does.
void TorkModule::setupSlaves(const TorkModuleMap &modules)
{
    setupSlaves(SlaveLookup::of(modules));
}

// Works in two phases: the wanted slaves are first collected by name, from the recorded links and
// then from the automatic list, and only then are the old links torn down and the new ones made.
// Without a model or a valid element it returns early and leaves the existing links as they are.
void TorkModule::setupSlaves(const SlaveLookup &lookup)
{
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModule slave setup ") + name();
    // Null when the model does not implement the document interface; links are then made without
    // being recorded.
    TorkModuleDocument *doc = dynamic_cast<TorkModuleDocument *>(model());
    const QPersistentModelIndex index = modelIndex();
    if (!model() || !index.isValid()) {
        qCDebug(lcCore).noquote() << QStringLiteral("TorkModule slave setup end ") + name();
        return;
    }
    // The first module of a type other than this master, skipping those
    // already claimed; null when there is none.
    auto firstOfType = [&](const QString &type, const QSet<QString> *claimed) -> TorkModule * {
        for (TorkModule *m : lookup.byType.value(type)) {
            if (m != this && (!claimed || !claimed->contains(m->name())))
                return m;
        }
        return nullptr;
    };

    // Candidates from the recorded links. A link never points back at the
    // master itself, also not through the fallback by type.
    QMap<QString, TorkModule *> candidates;
    // Must be read before removeAllSlaves() below, which wipes these same records.
    const QList<QPair<QString, QString>> recorded = doc ? doc->slaveElements(index) : QList<QPair<QString, QString>>();
    for (const auto &link : recorded) {
        TorkModule *found = lookup.byNameAndType.value(link);
        if (found == this)
            found = nullptr;
        // No module has the recorded name and type, for instance after a rename: a link to "A" of
        // type T then goes to the first other module of type T. Two links that fall back to the
        // same module end up as one candidate.
        if (!found)
            found = firstOfType(link.second, nullptr);
        if (found)
            candidates.insert(found->name(), found);
    }

    // The automatic slave list.
    QSet<QString> claimed;
    QStringList excluded;
    const QStringList items = autoSlaveTypes().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString item : items) {
        item = item.trimmed();
        if (item.isEmpty())
            continue;
        // "T-" bars type T. It is applied after the whole list is read, so its position does not
        // matter, and it drops recorded links too.
        if (item.endsWith(QLatin1Char('-'))) {
            excluded.append(item.left(item.size() - 1));
            continue;
        }
        // "*" and "*+" take every other module, "T+" every other module of type T, and a plain "T"
        // just one.
        const bool any = item == QLatin1String("*") || item == QLatin1String("*+");
        const bool many = any || item.endsWith(QLatin1Char('+'));
        const QString type = many && !any ? item.left(item.size() - 1) : item;
        // A plain type first claims a candidate already there and searches for a new module only
        // if none is left. With a recorded link to a, and a and b both of type T, "T,T" claims a
        // for the first item and adds b for the second.
        if (!many) {
            bool done = false;
            for (auto c = candidates.cbegin(); c != candidates.cend(); ++c) {
                if (c.value()->type() == type && !claimed.contains(c.key())) {
                    claimed.insert(c.key());
                    done = true;
                    break;
                }
            }
            if (!done) {
                if (TorkModule *m = firstOfType(type, &claimed)) {
                    candidates.insert(m->name(), m);
                    claimed.insert(m->name());
                }
            }
            continue;
        }
        for (TorkModule *m : any ? lookup.all : lookup.byType.value(type)) {
            if (m != this && !claimed.contains(m->name())) {
                candidates.insert(m->name(), m);
                claimed.insert(m->name());
            }
        }
    }

    // Clears the document's records as well; addSlave() writes back those that remain, in name
    // order, since the map is sorted by name.
    removeAllSlaves();
    for (auto c = candidates.cbegin(); c != candidates.cend(); ++c)
        if (!excluded.contains(c.value()->type()))
            addSlave(c.value());
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModule slave setup end ") + name();
}

// Slaves are keyed by name, so a new one replaces a link of the same name, including its record. A
// refused slave returns false before anything is changed.
bool TorkModule::addSlave(TorkModule *slave)
{
    if (!slave || slave == this || slave->refusesToBeSlave())
        return false;
    removeSlave(slave->name());
    slaves.insert(slave->name(), slave);
    connectSlave(slave);
    TorkModuleDocument *doc = dynamic_cast<TorkModuleDocument *>(model());
    if (doc && modelIndex().isValid()) {
        doc->appendSlaveElement(modelIndex(), slave->name(), slave->type());
        qCDebug(lcCore).noquote() << QStringLiteral("Add slave ") + slave->name() + QStringLiteral(" to ") + name();
    }
    return true;
}

bool TorkModule::removeSlave(const QString &slaveName)
{
    auto it = slaves.find(slaveName);
    if (it == slaves.end())
        return false;
    // Null once the slave object has been destroyed; Qt has then already dropped the slave's own
    // connections.
    if (TorkModule *slave = it.value().data()) {
        disconnectSlave(slave);
    } else if (QPointer<TorkModule> via = viaModules.take(slaveName)) {
        // The slave is gone already; its via module must not outlive the link.
        disconnect(this, nullptr, via, nullptr);
        disconnect(via, nullptr, this, nullptr);
        TorkModule::shutdownAndDelete(via);
    }
    slaves.erase(it);
    TorkModuleDocument *doc = dynamic_cast<TorkModuleDocument *>(model());
    if (doc && modelIndex().isValid())
        doc->removeSlaveElement(modelIndex(), slaveName);
    return true;
}

bool TorkModule::removeAllSlaves()
{
    // A copy of the keys, because removeSlave() erases from the map during the loop.
    const QStringList names = slaves.keys();
    for (const QString &n : names)
        removeSlave(n);
    // Also clears recorded links that have no entry in slaves, such as those read from the
    // document but never connected.
    TorkModuleDocument *doc = dynamic_cast<TorkModuleDocument *>(model());
    if (doc && modelIndex().isValid())
        doc->removeAllSlaveElements(modelIndex());
    return !names.isEmpty();
}

// The first factory registered for a slave type stays; a second one, or an empty one, is refused
// with false.
bool TorkModule::addViaFactory(const QString &slaveType, TorkModuleFactory factory)
{
    if (!factory || viaFactories.contains(slaveType))
        return false;
    viaFactories.insert(slaveType, std::move(factory));
    return true;
}

// With a via module, messages pass master, via, slave and back the same way: the via acts as slave
// towards the master and as master towards the slave.
void TorkModule::connectSlave(TorkModule *slave)
{
    const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    TorkModule *via = nullptr;
    const TorkModuleFactory factory = viaFactories.value(slave->type());
    // A factory that returns null is no error: the code falls through to the direct connection.
    if (factory)
        via = factory(this);
    if (via) {
        viaModules.insert(slave->name(), via);
        via->setVia(name(), slave->name(), slave->type());
        via->start(QThread::InheritPriority);
        qCDebug(lcCore).noquote() << QStringLiteral("connecting TorkModule Master ") + nameAndType(this)
                + QStringLiteral(" with Slave ") + nameAndType(slave) + QStringLiteral(" via ") + nameAndType(via);
        connect(this, &TorkModule::masterOut, via, &TorkModule::slaveIn, unique);
        connect(via, &TorkModule::slaveOut, this, &TorkModule::masterIn, unique);
        connect(via, &TorkModule::masterOut, slave, &TorkModule::slaveIn, unique);
        connect(slave, &TorkModule::slaveOut, via, &TorkModule::masterIn, unique);
        return;
    }
    qCDebug(lcCore).noquote() << QStringLiteral("connecting TorkModule Master ") + nameAndType(this)
            + QStringLiteral(" with Slave ") + nameAndType(slave);
    connect(this, &TorkModule::masterOut, slave, &TorkModule::slaveIn, unique);
    connect(slave, &TorkModule::slaveOut, this, &TorkModule::masterIn, unique);
}

void TorkModule::disconnectSlave(TorkModule *slave)
{
    QPointer<TorkModule> via = viaModules.take(slave->name());
    if (via) {
        qCDebug(lcCore).noquote() << QStringLiteral("disconnecting TorkModule Master ") + nameAndType(this)
                + QStringLiteral(" from Slave ") + nameAndType(slave) + QStringLiteral(" via ") + nameAndType(via);
        // The via is cut off from both ends before it is shut down.
        disconnect(this, nullptr, via, nullptr);
        disconnect(via, nullptr, this, nullptr);
        disconnect(via, nullptr, slave, nullptr);
        disconnect(slave, nullptr, via, nullptr);
        TorkModule::shutdownAndDelete(via);
        return;
    }
    qCDebug(lcCore).noquote() << QStringLiteral("disconnecting TorkModule Master ") + nameAndType(this)
            + QStringLiteral(" from Slave ") + nameAndType(slave);
    disconnect(this, nullptr, slave, nullptr);
    disconnect(slave, nullptr, this, nullptr);
}
