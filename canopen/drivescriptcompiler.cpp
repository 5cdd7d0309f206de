/*
 * Keeps one process-wide factory for drive-script compilers and makes a fresh compiler from it on
 * request, falling back to the unavailable one.
 */
#include "canopen/drivescriptcompiler.h"

#include <mutex>

namespace {

std::mutex &factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

DriveScriptCompilerFactory &installedFactory()
{
    static DriveScriptCompilerFactory factory;
    return factory;
}

} // namespace

DriveScriptCompiler::~DriveScriptCompiler() = default;

QString UnavailableDriveScriptCompiler::libraryName() const
{
    return QStringLiteral("none installed");
}

bool UnavailableDriveScriptCompiler::compileDriveScript(const QString &, DriveScriptCompilation &result)
{
    result = DriveScriptCompilation();
    return false;
}

void setDriveScriptCompilerFactory(DriveScriptCompilerFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    installedFactory() = std::move(factory);
}

std::unique_ptr<DriveScriptCompiler> createDriveScriptCompiler()
{
    DriveScriptCompilerFactory factory;
    {
        // The lock covers only the copy. The factory runs after it is released, so a slow factory
        // holds up no other thread, and one that installs another factory does not deadlock on
        // this non-recursive mutex.
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = installedFactory();
    }
    std::unique_ptr<DriveScriptCompiler> made = factory ? factory() : nullptr;
    if (!made)
        made = std::make_unique<UnavailableDriveScriptCompiler>();
    return made;
}
