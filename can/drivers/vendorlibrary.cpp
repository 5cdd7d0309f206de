/*
 * Keeps the folder setting shared by all vendor libraries and wraps dlopen, dlsym and dlclose for
 * one library at a time. Pointers obtained from symbol() are valid only until close(), the next
 * open() or destruction.
 */
#include "can/drivers/vendorlibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>
#include <mutex>

namespace {
std::mutex g_folderMutex;
QString g_folder;
} // namespace

QString vendorProgramFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_folderMutex);
        // Empty means not set, so storing an empty folder brings back the executable's own.
        if (!g_folder.isEmpty())
            return g_folder;
    }
    return QCoreApplication::applicationDirPath();
}

void setVendorProgramFolder(const QString &folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folder = folder;
}

VendorLibrary::~VendorLibrary()
{
    close();
}

bool VendorLibrary::open(const QString &absolutePath)
{
    // Drops the previous library first, so a failed open leaves the object closed and symbol()
    // returns null.
    close();
    m_path = absolutePath;
    m_error.clear();
    if (!QDir::isAbsolutePath(absolutePath)) {
        m_error = QStringLiteral("not an absolute path: %1").arg(absolutePath);
        return false;
    }
    // RTLD_LOCAL: the vendor's names never stand in for ours or another
    // vendor's.
    m_handle = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *e = dlerror();
        m_error = e ? QString::fromLocal8Bit(e) : absolutePath;
        return false;
    }
    return true;
}

void *VendorLibrary::symbol(const char *name) const
{
    if (!m_handle)
        return nullptr;
    return dlsym(m_handle, name);
}

void VendorLibrary::close()
{
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}
