/*
 * Binds a bootloader library at run time and forwards calls to it through function pointers.
 * Construction opens the file, looks up the functions and runs the library's init; destruction
 * runs its shutdown and closes it. A pointer stays null when its look-up failed or was not
 * reached, and each wrapper tests its own pointer, so a partly loaded library gives no-ops or
 * fixed results.
 */
#include "can/drivers/hid/torkubllibrary.h"

#include <QFile>

#include <dlfcn.h>

QString TorkUblLibrary::libraryPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/Drivers/quarra/libtorkd_pic32_ubl.so");
}

TorkUblLibrary::TorkUblLibrary(const QString &path) : m_path(path)
{
    load();
    init();
}

TorkUblLibrary::~TorkUblLibrary()
{
    // Shutdown runs code inside the library, so it must come before the handle is closed.
    shutdown();
    unload();
}

void TorkUblLibrary::load()
{
    m_init = m_shutdown = m_disconnect = m_messagePump = nullptr;
    m_connectAndProgram = nullptr;
    m_getStatus = nullptr;
    unload();
    // Only an absolute path: a bare or relative name would let the library
    // search pick up whatever lies elsewhere.
    if (!m_path.startsWith(QLatin1Char('/'))) {
        m_loadStatus = LibraryMissing;
        return;
    }
    // RTLD_NOW resolves the library's own undefined functions here, so an unmet dependency ends as
    // LibraryMissing instead of failing in a later call.
    m_handle = dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_loadStatus = LibraryMissing;
        return;
    }
    // In this order; the first missing one ends the look-up.
    m_loadStatus = FunctionMissing;
    if (!(m_init = reinterpret_cast<VoidFn>(dlsym(m_handle, "tqUblInit"))))
        return;
    if (!(m_shutdown = reinterpret_cast<VoidFn>(dlsym(m_handle, "tqUblShutdown"))))
        return;
    // If this look-up fails, init and shutdown are already set and still run, although the status
    // is FunctionMissing.
    if (!(m_connectAndProgram = reinterpret_cast<ConnectFn>(dlsym(m_handle, "tqUblConnectAndProgram"))))
        return;
    if (!(m_disconnect = reinterpret_cast<VoidFn>(dlsym(m_handle, "tqUblDisconnect"))))
        return;
    if (!(m_messagePump = reinterpret_cast<VoidFn>(dlsym(m_handle, "tqUblMessagePump"))))
        return;
    if (!(m_getStatus = reinterpret_cast<StatusFn>(dlsym(m_handle, "tqUblGetStatus"))))
        return;
    m_loadStatus = Loaded;
}

void TorkUblLibrary::unload()
{
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

void TorkUblLibrary::init()
{
    if (m_init)
        m_init();
}

void TorkUblLibrary::shutdown()
{
    if (m_shutdown)
        m_shutdown();
}

bool TorkUblLibrary::connectAndProgram(const QByteArray &file, unsigned short vendorId, unsigned short productId)
{
    if (!m_connectAndProgram)
        return false;
    return m_connectAndProgram(file.constData(), vendorId, productId) != 0;
}

void TorkUblLibrary::disconnect()
{
    if (m_disconnect)
        m_disconnect();
}

void TorkUblLibrary::messagePump()
{
    if (m_messagePump)
        m_messagePump();
}

int TorkUblLibrary::status()
{
    // The fallback 2 is also the connected code, so only loadStatus() tells the two apart.
    return m_getStatus ? m_getStatus() : 2;
}
