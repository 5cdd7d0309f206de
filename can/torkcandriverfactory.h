#pragma once
// TorkCanDriverFactory: the one place where CAN adapter drivers are made.
//
// The CAN interface module asks for drivers by their class name
// ("TorkCanDriverUlvexNet", ...), never by constructing them itself, so a
// driver that arrives later only registers its creator here. A name without
// a creator yields no driver, which the module treats like an adapter that
// cannot be opened.
//
// The process-wide instance knows every driver of this library; tests give
// a module a factory of their own instead.
#include "can/drivers/torkabstractcandriver.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace CanDriverClass {
// The driver class names the adapter selection asks for.
inline const char Simulator[] = "TorkCanDriverSimulator";
inline const char UlvexNet[] = "TorkCanDriverUlvexNet";
inline const char QRNet[] = "TorkCanDriverQRNet";
inline const char UlvexFtdi[] = "TorkCanDriverUlvexFtdi";
inline const char Ferrovo[] = "TorkCanDriverFerrovo";
inline const char Ixxat[] = "TorkCanDriverIxxat";
inline const char Datalink[] = "TorkCanDriverDatalink";
inline const char Quarra[] = "TorkCanDriverQuarra";
} // namespace CanDriverClass

class TorkCanDriverFactory
{
public:
    using Creator = std::function<TorkAbstractCanDriver *()>;

    // An empty factory; see builtIn() and instance().
    TorkCanDriverFactory() = default;
    TorkCanDriverFactory(const TorkCanDriverFactory &other);
    TorkCanDriverFactory &operator=(const TorkCanDriverFactory &other);

    // Adds or replaces the creator of one driver class.
    void registerDriver(const QString &className, Creator creator);
    void unregisterDriver(const QString &className);
    bool hasDriver(const QString &className) const;
    QStringList driverNames() const;

    // A new driver owned by the caller, or null when the class has no
    // creator (or the creator made none).
    TorkAbstractCanDriver *create(const QString &className) const;

    // A factory with the drivers of this library registered.
    static TorkCanDriverFactory builtIn();
    // The process-wide factory (built-in drivers at first use); drivers of
    // other libraries register here at start-up.
    static TorkCanDriverFactory &instance();

private:
    mutable std::mutex m_mutex;
    QMap<QString, Creator> m_creators;
};
