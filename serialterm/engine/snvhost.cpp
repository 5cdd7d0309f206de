/*
 * Provides the default host, which writes messages to the error stream, and keeps the host chosen
 * for each thread. Code asks currentHost() at the time of use, so installing another host takes
 * effect from the next call on. Installed hosts are not owned here and must outlive their
 * installation.
 */
#include "serialterm/engine/snvhost.h"

#include "serialterm/engine/snvusersettings.h"

#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace snv {

namespace {

thread_local SnvHost *t_host = nullptr;

// One object serves the threads without a host of their own, so it must not gain unsynchronised
// state.
SnvHost &defaultHost()
{
    static SnvHost host;
    return host;
}

} // namespace

SnvHost::~SnvHost() = default;

void SnvHost::messageBox(const std::string &text, const std::string &title, Icon)
{
    // No window system here: the text goes to the error stream so that it
    // is not lost.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void SnvHost::internalErrorReport(const std::string &details)
{
    std::fprintf(stderr, "Sernova Internal Error\n%s\n", details.c_str());
}

void SnvHost::clearClipboard() {}

void SnvHost::setClipboardText(const std::string &) {}

void SnvHost::shellOpen(const std::string &target)
{
    // Started without a shell, so nothing in the target is interpreted.
    char program[] = "xdg-open";
    // The argument list needs writable characters, hence the copy.
    std::string arg = target;
    char *argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0) {
        int status = 0;
        // Collects the ended child so that no zombie process stays behind; the caller blocks until
        // the opener exits.
        waitpid(pid, &status, 0);
    }
}

std::string SnvHost::readSetting(const std::string &application, const std::string &section, const std::string &key,
                                 const std::string &defaultValue)
{
    return SnvUserSettings().read(application, section, key, defaultValue);
}

void SnvHost::saveSetting(const std::string &application, const std::string &section, const std::string &key,
                          const std::string &value)
{
    SnvUserSettings().save(application, section, key, value);
}

SnvHost &currentHost()
{
    return t_host ? *t_host : defaultHost();
}

bool hasCurrentHost()
{
    return t_host != nullptr;
}

void setCurrentHost(SnvHost *host)
{
    t_host = host;
}

// Remembering the earlier host lets scopes nest, provided they end in reverse order on the same
// thread.
ScopedSnvHost::ScopedSnvHost(SnvHost *host) : m_previous(t_host)
{
    t_host = host;
}

ScopedSnvHost::~ScopedSnvHost()
{
    t_host = m_previous;
}

} // namespace snv
