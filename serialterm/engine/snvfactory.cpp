// The one export of libSernovaAutomation.so: makes the automation object
// for its programmatic identifier or class id. Threads that have no host of
// their own get the library's host, which reports internal errors on the
// error stream and, in a Qt application, in the internal-error dialog.
#include <new>
#include <string>

#include "serialterm/engine/isnv.h"
#include "serialterm/engine/snv.h"
#include "serialterm/engine/ui/snvqthost.h"

namespace {

std::string upperAscii(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return text;
}

bool knownIdentifier(const char *progId)
{
    if (!progId)
        return false;
    // Identifiers compare without letter case, as the class registry does.
    const std::string given = upperAscii(progId);
    if (given == upperAscii(snv::kSnvProgId))
        return true;
    const std::string clsid = upperAscii(snv::kSnvClsid);
    return given == clsid || "{" + given + "}" == clsid;
}

snv::SnvHost *makeHost()
{
    return new snv::SnvQtHost();
}

} // namespace

extern "C" __attribute__((visibility("default"))) snv::HRESULT SnvCreateObject(const char *progId, snv::ISnv **object)
{
    if (!object)
        return snv::E_POINTER;
    *object = nullptr;
    if (!knownIdentifier(progId))
        return snv::CO_E_CLASSSTRING;
    try {
        snv::setApartmentHostFactory(&makeHost);
        *object = new snv::SNV();
        return snv::S_OK;
    } catch (const std::bad_alloc &) {
        return snv::E_OUTOFMEMORY;
    } catch (...) {
        return snv::E_UNEXPECTED;
    }
}
