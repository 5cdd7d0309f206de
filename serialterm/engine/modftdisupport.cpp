/*
 * Maps an FTDI status code to a fixed text by table position, with one code outside the table
 * handled on its own.
 */
#include "serialterm/engine/modftdisupport.h"

namespace snv {
namespace modFTDISupport {

std::string ftdiStatusText(int32_t code)
{
    static const char *const kTexts[] = {
        "Invalid Handle",
        "Device Not Found",
        "Device Not Opened",
        "General IO Error",
        "Insufficient Resources",
        "Invalid Parameter",
        "Invalid Baud Rate",
        "Device not opened for Erase",
        "Device not opened for Write",
        "Failed to write Device",
        "EEPROM read failed",
        "EEPROM write failed",
        "EEPROM erase failed",
        "EEPROM not present",
        "EEPROM not programmed",
        "Invalid Arguments",
        "not supported",
        "other error",
    };
    // Codes count from 1 and the table from 0, so 18 reads the last entry. A text added to the
    // table needs this bound raised too.
    if (code >= 1 && code <= 18)
        return kTexts[code - 1];
    if (code == 10001)
        return "no FTDI drivers installed";
    return std::string();
}

} // namespace modFTDISupport
} // namespace snv
