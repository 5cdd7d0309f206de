#pragma once
// What the automation library needs from its host: message boxes, the
// internal-error report, clipboard and shell. The engine state exists once
// per apartment (thread), so the host is chosen per thread; without one the
// library uses a quiet default that shows nothing.
#include <string>

namespace snv {

class SnvHost
{
public:
    enum class Icon { None, Error, Warning, Information, Question };

    virtual ~SnvHost();

    // A modal box with an OK button.
    virtual void messageBox(const std::string &text, const std::string &title, Icon icon);
    // The internal-error report, shown modally before the error is raised.
    virtual void internalErrorReport(const std::string &details);
    virtual void clearClipboard();
    virtual void setClipboardText(const std::string &text);
    // Opens a file or link with the desktop's handler; failures are ignored.
    virtual void shellOpen(const std::string &target);
    // The per-user settings store (SnvUserSettings by default). Saving
    // throws SnvFileError when the value cannot be stored.
    virtual std::string readSetting(const std::string &application, const std::string &section, const std::string &key,
                                    const std::string &defaultValue);
    virtual void saveSetting(const std::string &application, const std::string &section, const std::string &key,
                             const std::string &value);
};

// The host of the calling thread (never null).
SnvHost &currentHost();
// Whether the calling thread has a host of its own (not the default).
bool hasCurrentHost();
// Installs a host for the calling thread; nullptr restores the default.
void setCurrentHost(SnvHost *host);

// Installs a host for the calling thread for one scope.
class ScopedSnvHost
{
public:
    explicit ScopedSnvHost(SnvHost *host);
    ~ScopedSnvHost();
    ScopedSnvHost(const ScopedSnvHost &) = delete;
    ScopedSnvHost &operator=(const ScopedSnvHost &) = delete;

private:
    SnvHost *m_previous;
};

} // namespace snv
