#pragma once
// Vendor libraries of the CAN adapters (FTDI D2XX, IXXAT VCI, Datalink),
// loaded at run time by absolute path from their folders below the
// program folder, every entry point looked up by name.
#include <QString>

// The program folder the vendor libraries are found below (AppExeDir).
// The main window sets it at start-up; until then it is the folder of the
// running executable. Safe to call from any thread.
QString vendorProgramFolder();
void setVendorProgramFolder(const QString &folder);

// One loaded library. Not copyable; unloads when destroyed.
class VendorLibrary
{
public:
    // The load state every wrapper keeps.
    enum LoadState { Complete = 0, EntryPointMissing = 1, LibraryMissing = 2 };

    VendorLibrary() = default;
    ~VendorLibrary();
    VendorLibrary(const VendorLibrary &) = delete;
    VendorLibrary &operator=(const VendorLibrary &) = delete;

    // Opens the library at an absolute path (a relative one is refused, so
    // nothing is ever picked up from the search path or the current folder).
    bool open(const QString &absolutePath);
    // The entry point of that name, or null.
    void *symbol(const char *name) const;
    template <class Fn>
    bool resolve(Fn &fn, const char *name) const
    {
        fn = reinterpret_cast<Fn>(symbol(name));
        return fn != nullptr;
    }
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    const QString &path() const { return m_path; }
    // Why the last open failed.
    const QString &errorText() const { return m_error; }

private:
    void *m_handle = nullptr;
    QString m_path;
    QString m_error;
};
