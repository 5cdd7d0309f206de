#include "modules/torkmodsernova.h"

#include "core/modulekeys.h"
#include "modules/sernovakeys.h"
#include "modules/sernovamodstates.h"

TorkModSernova::TorkModSernova(QObject *parent) : TorkModule(parent)
{
    setProperty(ModuleKeys::NoStartStop, QStringLiteral("1"), false, true);
    // No default behind it: an empty mode means forwarding nothing, so an
    // empty value must stay empty.
    setProperty(SernovaKeys::CommProcessingMode, QStringLiteral("AR"));
}

TorkModSernova::~TorkModSernova()
{
    workerShutdown();
}

TorkModuleWorker *TorkModSernova::createWorker()
{
    return new TorkModSernovaWorker(this);
}

Macho::StateTarget TorkModSernovaWorker::rootState() const
{
    return Macho::State<SernovaModStates::Root>();
}
