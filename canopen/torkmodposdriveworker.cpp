/*
 * Runs the drive's state tree. The destructor body shuts the machine down while m_data still
 * exists, and skips this when there is no machine.
 */
#include "canopen/torkmodposdriveworker.h"

#include "core/torkmodule.h"

TorkModPosDriveWorker::TorkModPosDriveWorker(TorkModule *module) : TorkModNodeWorker(module) {}

TorkModPosDriveWorker::~TorkModPosDriveWorker()
{
    if (Machine *m = machine())
        m->shutdown();
}

Macho::StateTarget TorkModPosDriveWorker::rootState() const
{
    return Macho::State<TorkNodeStates::DriveRoot>();
}
