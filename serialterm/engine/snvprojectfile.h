#pragma once
// Reads the engine's project files (".ptp", format versions 1 to 8): the
// communication settings of the main channels, a few display settings and
// the send and receive sequence lists. Project files are never written.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace snv {

class ClInputFile;
class ProgramSettings;
class modSequenceManagement;

class SnvProjectFile
{
public:
    SnvProjectFile(ProgramSettings &options, modSequenceManagement &lists);

    // Forms folder + base name + ".ptp" of path and reads it when it is a
    // normal file; false, with nothing changed, when there is none.
    bool openProjectFile(const std::string &path);
    bool readProjectFile(const std::string &folder, const std::string &baseName);
    // Empties both sequence lists and applies the communication settings.
    void newProject();
    // Puts a network channel's settings text first in the per-user list of
    // recent networks.
    static void addRecentNetwork(const std::string &settings);

    // Contents filter of the communication display, set by "COMMDISPLAY".
    int32_t contentsFilter = 0;
    // Tells whether main channel n (1 or 2) is a network socket and gives
    // its settings text; unset while the engine has no channels.
    std::function<bool(int channel, std::string &settings)> networkChannelSettings;

private:
    bool readBody(ClInputFile &in, int version);
    void readCommSettings(ClInputFile &in, int version);
    void readSend(ClInputFile &in, int version, int listIndex, std::vector<int16_t> &sendIndexMap);
    void readReceive(ClInputFile &in, int version, int listIndex, const std::vector<int16_t> &sendIndexMap);

    ProgramSettings &m_options;
    modSequenceManagement &m_lists;
};

} // namespace snv
