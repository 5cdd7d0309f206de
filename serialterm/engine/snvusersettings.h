#pragma once
// The per-user settings store: values by application, section and key,
// kept in "$XDG_CONFIG_HOME/<application>/<application>.ini" (else
// "$HOME/.config/..."). Every save rewrites the file through a temporary
// file, so the store is never left half written.
#include <string>

namespace snv {

class SnvUserSettings
{
public:
    // The folder holding the stores; empty means the standard one.
    explicit SnvUserSettings(std::string folder = std::string());

    std::string read(const std::string &application, const std::string &section, const std::string &key,
                     const std::string &defaultValue) const;
    // Throws SnvFileError when the store cannot be written.
    void save(const std::string &application, const std::string &section, const std::string &key,
              const std::string &value) const;

    std::string filePath(const std::string &application) const;

private:
    std::string m_folder;
};

} // namespace snv
