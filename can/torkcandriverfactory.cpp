/*
 * Keeps a mutex-guarded map from class name to creator function and makes drivers from it on
 * request. Registering, looking up and copying lock the factory they touch, while create() copies
 * the creator out and runs it unlocked. builtIn() fills a fresh factory, from which instance()
 * sets up the shared one.
 */
#include "can/torkcandriverfactory.h"

#include "can/drivers/hid/torkcandriverferrovo.h"
#include "can/drivers/hid/torkcandriverquarra.h"
#include "can/drivers/torkcandriverdatalink.h"
#include "can/drivers/torkcandriverixxat.h"
#include "can/drivers/torkcandriverqrnet.h"
#include "can/drivers/torkcandriversimulator.h"
#include "can/drivers/torkcandriverulvexftdi.h"
#include "can/drivers/torkcandriverulvexnet.h"

TorkCanDriverFactory::TorkCanDriverFactory(const TorkCanDriverFactory &other)
{
    // The map is assigned in the body, not in an initialiser, because the source must be locked
    // before its map is read.
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_creators = other.m_creators;
}

TorkCanDriverFactory &TorkCanDriverFactory::operator=(const TorkCanDriverFactory &other)
{
    if (this == &other)
        return *this;
    // The two locks are taken one after the other, not together, so a = b in one thread and b = a
    // in another cannot deadlock.
    QMap<QString, Creator> copy;
    {
        std::lock_guard<std::mutex> lock(other.m_mutex);
        copy = other.m_creators;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_creators = copy;
    return *this;
}

void TorkCanDriverFactory::registerDriver(const QString &className, Creator creator)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty creator removes the name, so that hasDriver() does not report a class that create()
    // could not make.
    if (creator)
        m_creators.insert(className, std::move(creator));
    else
        m_creators.remove(className);
}

void TorkCanDriverFactory::unregisterDriver(const QString &className)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_creators.remove(className);
}

bool TorkCanDriverFactory::hasDriver(const QString &className) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_creators.contains(className);
}

QStringList TorkCanDriverFactory::driverNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_creators.keys();
}

TorkAbstractCanDriver *TorkCanDriverFactory::create(const QString &className) const
{
    Creator creator;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An unknown name gives an empty function, which tests false below and yields null.
        creator = m_creators.value(className);
    }
    // Outside the lock: a driver's constructor may take its time.
    return creator ? creator() : nullptr;
}

TorkCanDriverFactory TorkCanDriverFactory::builtIn()
{
    TorkCanDriverFactory f;
    f.registerDriver(QLatin1String(CanDriverClass::Simulator), [] { return new TorkCanDriverSimulator(); });
    f.registerDriver(QLatin1String(CanDriverClass::UlvexNet), [] { return new TorkCanDriverUlvexNet(); });
    f.registerDriver(QLatin1String(CanDriverClass::QRNet), [] { return new TorkCanDriverQRNet(); });
    f.registerDriver(QLatin1String(CanDriverClass::Quarra), [] { return new TorkCanDriverQuarra(); });
    f.registerDriver(QLatin1String(CanDriverClass::Ferrovo), [] { return new TorkCanDriverFerrovo(); });
    f.registerDriver(QLatin1String(CanDriverClass::UlvexFtdi), [] { return new TorkCanDriverUlvexFtdi(); });
    f.registerDriver(QLatin1String(CanDriverClass::Ixxat), [] { return new TorkCanDriverIxxat(); });
    f.registerDriver(QLatin1String(CanDriverClass::Datalink), [] { return new TorkCanDriverDatalink(); });
    return f;
}

TorkCanDriverFactory &TorkCanDriverFactory::instance()
{
    // Initialised once, even when several threads make the first call together.
    static TorkCanDriverFactory factory = builtIn();
    return factory;
}
