#pragma once
// The maker's PIC32 USB bootloader library, loaded for one firmware update
// of the Quendal adapter: six functions looked up by name. The library is
// opened by its absolute path below the program folder, never through the
// library search path.
#include <QString>

class TorkUblLibrary
{
public:
    enum LoadStatus { Loaded = 0, FunctionMissing = 1, LibraryMissing = 2 };

    // The library file below the program folder.
    static QString libraryPath(const QString &programFolder);

    // Loads the library and calls its init function.
    explicit TorkUblLibrary(const QString &path);
    // Calls its shutdown function and unloads it.
    ~TorkUblLibrary();
    TorkUblLibrary(const TorkUblLibrary &) = delete;
    TorkUblLibrary &operator=(const TorkUblLibrary &) = delete;

    int loadStatus() const { return m_loadStatus; }
    QString path() const { return m_path; }

    // Each call does nothing (or reports failure) when its function is
    // missing.
    void init();
    void shutdown();
    // True when the bootloader device was found and programming began.
    bool connectAndProgram(const QByteArray &file, unsigned short vendorId, unsigned short productId);
    void disconnect();
    void messagePump();
    // 2 connected, 3 erasing, 4 programming, 5 verifying, 6 starting the
    // new firmware, 8 error; 2 when the function is missing.
    int status();

private:
    void load();
    void unload();

    using VoidFn = void (*)();
    using ConnectFn = int (*)(const char *, unsigned short, unsigned short);
    using StatusFn = int (*)();

    QString m_path;
    void *m_handle = nullptr;
    int m_loadStatus = LibraryMissing;
    VoidFn m_init = nullptr;
    VoidFn m_shutdown = nullptr;
    ConnectFn m_connectAndProgram = nullptr;
    VoidFn m_disconnect = nullptr;
    VoidFn m_messagePump = nullptr;
    StatusFn m_getStatus = nullptr;
};
