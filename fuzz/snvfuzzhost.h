#pragma once
// The serial-terminal engine's host for its fuzz targets: settings live in
// memory (the real host would write the user's settings store), boxes and
// error reports are dropped, nothing is opened.
#include "serialterm/engine/snvhost.h"

#include <map>
#include <string>

namespace TorkwinFuzz {

class SnvMemoryHost : public snv::SnvHost
{
public:
    void messageBox(const std::string &, const std::string &, Icon) override {}
    void internalErrorReport(const std::string &) override {}
    void shellOpen(const std::string &) override {}
    std::string readSetting(const std::string &application, const std::string &section, const std::string &key,
                            const std::string &defaultValue) override
    {
        const auto it = m_settings.find(application + '\n' + section + '\n' + key);
        return it == m_settings.end() ? defaultValue : it->second;
    }
    void saveSetting(const std::string &application, const std::string &section, const std::string &key,
                     const std::string &value) override
    {
        m_settings[application + '\n' + section + '\n' + key] = value;
    }

private:
    std::map<std::string, std::string> m_settings;
};

// Makes the memory host the current one of the calling thread, once.
inline void useSnvMemoryHost()
{
    static SnvMemoryHost host;
    snv::setCurrentHost(&host);
}

} // namespace TorkwinFuzz
