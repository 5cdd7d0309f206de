/*
 * Sets the network manager's default project types and slave types and creates its worker.
 */
#include "canopen/torkmodnetmanager.h"

#include "canopen/netmanagerkeys.h"
#include "canopen/torkmodnetmanagerworker.h"

TorkModNetManager::TorkModNetManager(QObject *parent) : TorkModNode(parent)
{
    // Runs after the TorkModNode constructor, so this value replaces one set there.
    setProperty(NetManagerKeys::ProjectTypes,
                QStringLiteral("0x27d:drive_canopen, Motacell:drive_hmz, default:nodeconfig"), true);
}

TorkModNetManager::~TorkModNetManager()
{
    // Must run before the base destructors, while this object is still a complete
    // TorkModNetManager.
    workerShutdown();
}

QString TorkModNetManager::autoSlaveTypes() const
{
    return QStringLiteral("ethernet,canusb,quendal,drive_qdlT9+,drive_canopen+,drive_hmz+,nodeconfig+");
}

bool TorkModNetManager::refusesToBeSlave() const
{
    return true;
}

TorkModuleWorker *TorkModNetManager::createWorker()
{
    return new TorkModNetManagerWorker(this);
}
