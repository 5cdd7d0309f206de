#pragma once
// The host that libSernovaAutomation.so gives a thread without a host of
// its own. Internal-error reports always go to the error stream; when the
// process runs a Qt application they also open frmInternalError,
// non-modally, in the GUI thread by queued call, so the engine's thread
// (a module thread of the main program) neither makes a widget nor waits
// for one. Clipboard requests go to the GUI thread the same way. Without a
// Qt application only the error stream gets the report.
#include "serialterm/engine/snvhost.h"

namespace snv {

class SnvQtHost : public SnvHost
{
public:
    void internalErrorReport(const std::string &details) override;
    void clearClipboard() override;
    void setClipboardText(const std::string &text) override;

    // Whether a Qt application with widgets runs in this process.
    static bool widgetApplication();
    // Shows the dialog for details; called in the GUI thread.
    static void showInternalErrorDialog(const std::string &details, const std::string &supportAddress);
    // The support address: the store-only value "SupportMailAddress" of the
    // section "Tweaks" of the per-user store; empty by default.
    static std::string supportAddress();
};

} // namespace snv
