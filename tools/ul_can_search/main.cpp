// ul_can_search [-d<level>]
#include "tools/ul_can_search/cansearch.h"

#include <cstdio>

int main(int argc, char **argv)
{
    ulcansearch::UlCanApi api;
    const std::string path = ulcansearch::UlCanApi::besideProgram();
    // besideProgram() may answer an empty path; load() refuses that too, so this one check covers
    // both failures. A shell sees -1 as 255.
    if (api.load(path) != ulcansearch::UlCanApi::Complete) {
        std::fprintf(stderr, "ul_can_search: cannot use %s: %s\n", path.c_str(), api.errorText().c_str());
        return -1;
    }
    return ulcansearch::runCanSearch(std::vector<std::string>(argv + 1, argv + argc), api, stdout);
}
