/*
 * Keeps two maps from type key to factory, one for modules and one for panels, behind a single
 * mutex. Registration fills them, and the getters hand out a whole copy, so a caller can run the
 * factories without holding the lock and does not see later registrations.
 */
#include "project/torktyperegistry.h"

TorkTypeRegistry &TorkTypeRegistry::instance()
{
    // Built on the first call; C++ runs this initialisation once even when several threads arrive
    // together.
    static TorkTypeRegistry registry;
    return registry;
}

bool TorkTypeRegistry::registerModule(const QString &key, const TorkModuleFactory &factory)
{
    if (key.isEmpty() || !factory)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_modules.contains(key))
        return false;
    m_modules.insert(key, factory);
    return true;
}

bool TorkTypeRegistry::registerContent(const QString &key, const TorkContentFactory &factory)
{
    if (key.isEmpty() || !factory)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_contents.contains(key))
        return false;
    m_contents.insert(key, factory);
    return true;
}

bool TorkTypeRegistry::hasModule(const QString &key) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_modules.contains(key);
}

bool TorkTypeRegistry::hasContent(const QString &key) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_contents.contains(key);
}

QMap<QString, TorkModuleFactory> TorkTypeRegistry::moduleFactories() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_modules;
}

QMap<QString, TorkContentFactory> TorkTypeRegistry::contentFactories() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_contents;
}
