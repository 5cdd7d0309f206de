/*
 * Registers the joystick module's two properties, an update interval of 100 ms and joystick 1, and
 * creates a worker whose state machine is rooted in JoystickInterfaceStates::Root.
 */
#include "modules/torkmodjoystick.h"

#include "modules/joystickkeys.h"
#include "modules/joystickstates.h"

TorkModJoystick::TorkModJoystick(QObject *parent) : TorkModule(parent)
{
    setProperty(QString(JoystickKeys::UpdateInterval) + QLatin1String(" [msec]"), QStringLiteral("100"), true, true);
    setProperty(QString(JoystickKeys::JoystickId) + QLatin1String(" [1|2]"), QStringLiteral("1"), true, true);
}

TorkModJoystick::~TorkModJoystick()
{
    workerShutdown();
}

TorkModuleWorker *TorkModJoystick::createWorker()
{
    return new TorkModJoystickWorker(this);
}

Macho::StateTarget TorkModJoystickWorker::rootState() const
{
    return Macho::State<JoystickInterfaceStates::Root>();
}
