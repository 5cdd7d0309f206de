// ul_fw_update <COM-Port> <FW_File> [activation baud]
#include "tools/ul_fw_update/fwupdater.h"

#include <cstdio>

int main(int argc, char **argv)
{
    ulfwupdate::FwUpdateSettings settings;
    settings.handleConsoleControl = true;
    ulfwupdate::FwUpdater updater(stdout, settings);
    // Starting at argv + 1 drops the program name, which FwUpdater::main does not expect in its
    // arguments.
    return updater.main(std::vector<std::string>(argv + 1, argv + argc));
}
