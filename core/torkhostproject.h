#pragma once
// What the module host needs of the project that owns it: the module map,
// the module factories, the project model and the main window that serves
// application-control requests.
#include "core/torkmodule.h"

#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>

class TorkDomModelBase;

class TorkHostProject
{
public:
    virtual ~TorkHostProject() = default;

    // Used by the host thread only while the project's thread waits for it.
    virtual TorkModuleMap &moduleMap() = 0;
    virtual QMap<QString, TorkModuleFactory> moduleFactories() const = 0;
    virtual TorkDomModelBase *hostModel() const = 0;
    // The object with the slot appControlIn(TorkMessage) and the signal
    // appControlResponse(TorkMessage); null when there is none.
    virtual QObject *appControlWindow() const = 0;
    // The project as a QObject (the host's parent).
    virtual QObject *hostProjectObject() = 0;
};
