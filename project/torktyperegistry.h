#pragma once
// The process-wide registry of module and content (panel) types. Each
// subsystem registers the type keys it serves at start-up; the project
// copies the registry when it is created. The first registration of a key
// wins, so a later one can never replace a type already in use.
#include "core/torkmodule.h"

#include <QMap>
#include <QString>

#include <functional>
#include <mutex>

class QWidget;
class TorkPanel;

// Creates a new panel for a parent widget (the project passes none).
using TorkContentFactory = std::function<TorkPanel *(QWidget *parent)>;

class TorkTypeRegistry
{
public:
    static TorkTypeRegistry &instance();

    // False when the key is empty, the factory empty or the key already
    // registered.
    bool registerModule(const QString &key, const TorkModuleFactory &factory);
    bool registerContent(const QString &key, const TorkContentFactory &factory);

    bool hasModule(const QString &key) const;
    bool hasContent(const QString &key) const;
    QMap<QString, TorkModuleFactory> moduleFactories() const;
    QMap<QString, TorkContentFactory> contentFactories() const;

private:
    TorkTypeRegistry() = default;

    mutable std::mutex m_lock;
    QMap<QString, TorkModuleFactory> m_modules;
    QMap<QString, TorkContentFactory> m_contents;
};
