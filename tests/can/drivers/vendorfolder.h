#pragma once
// A temporary program folder holding stand-in vendor libraries, made the
// folder the drivers' loaders look in for as long as it lives; and access
// to the control entry points of a stand-in the loader has opened.
#include "can/drivers/vendorlibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <stdexcept>
#include <string>

class VendorFolder
{
public:
    VendorFolder() { setVendorProgramFolder(m_dir.path()); }
    ~VendorFolder() { setVendorProgramFolder(QString()); }

    QString path() const { return m_dir.path(); }

    // Copies a built library to a path below the folder. A fresh copy per
    // folder gives every test a freshly loaded library with its own state.
    bool install(const QString &builtLibrary, const QString &relativePath)
    {
        const QString target = m_dir.filePath(relativePath);
        QDir().mkpath(QFileInfo(target).absolutePath());
        return QFile::copy(builtLibrary, target);
    }

private:
    QTemporaryDir m_dir;
};

// The control entry points of a stand-in library. With loadNow the test
// loads it itself first, so the stand-in keeps its state while drivers
// load and unload it; else only a library already loaded is found.
class LoadedLibrary
{
public:
    explicit LoadedLibrary(const QString &path, bool loadNow = false)
    {
        m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | (loadNow ? 0 : RTLD_NOLOAD));
    }
    ~LoadedLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    bool isLoaded() const { return m_handle != nullptr; }

    template <class Fn>
    Fn fn(const char *name) const
    {
        void *p = m_handle ? dlsym(m_handle, name) : nullptr;
        if (!p)
            throw std::runtime_error(std::string("no control entry point ") + name);
        return reinterpret_cast<Fn>(p);
    }

private:
    void *m_handle = nullptr;
};
