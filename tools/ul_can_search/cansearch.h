#pragma once
// The adapter search: asks the maker's CAN API library for the attached
// adapters and lists them.
#include "tools/ul_can_search/ulcanapi.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ulcansearch {

// The debug level a lone argument selects, or 0 for none: "-d" with 2
// gives -51, with 3 -101, with anything else (or nothing) -1.
int debugLevelOf(const std::vector<std::string> &args);

// The model name of an adapter kind.
const char *modelName(uint32_t kind);

// The whole program on a loaded library; args without the program name.
// Answers the exit code.
int runCanSearch(const std::vector<std::string> &args, const UlCanApi &api, std::FILE *out);

} // namespace ulcansearch
