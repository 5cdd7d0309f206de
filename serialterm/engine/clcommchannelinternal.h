#pragma once
// Shared by the source files of ClCommChannel only: the run-time error that
// its kind-specific operations throw and its public members catch, and the
// texts both the open and the socket events use.
#include <string>
#include <vector>

#include "serialterm/engine/clcommchannel.h"

namespace snv {

class ClCommChannel::RuntimeError
{
public:
    RuntimeError(int32_t n, std::string text) : number(n), description(std::move(text)) {}
    int32_t number;
    std::string description;
};

namespace channel_internal {

constexpr int32_t kWsaPermissionDenied = 10013;
constexpr int32_t kWsaAddressInUse = 10048;

const char *const kPermissionDeniedText = "Permission denied. Check your PC's network and firewall settings.";
const char *const kAddressInUseText =
    "IP Address / port in use. Check if another server / Sernova application is blocking this port. Try also "
    "restarting Sernova Scripting. It may take up to 4 minutes until a port is actually released and available "
    "again! (See the Online Help for more information.)";

// The parts of a text between separators; one empty part for an empty text.
std::vector<std::string> splitFields(const std::string &text, char separator);

} // namespace channel_internal
} // namespace snv
