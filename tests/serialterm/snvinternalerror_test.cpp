// The internal-error dialog offscreen through its real widgets, and an
// internal error of an automation object on a second thread, which the
// library's host shows in the GUI thread after the member has returned.
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <thread>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snv.h"
#include "serialterm/engine/snvengine.h"
#include "serialterm/engine/snvusersettings.h"
#include "serialterm/engine/ui/frminternalerror.h"
#include "serialterm/engine/ui/snvqthost.h"
#include "snvtesthost.h"
#include "support/testenv.h"

namespace {

// The dialog is exercised in two ways: built directly with a fixed two-line text and worked by
// click or key, and raised by a failing automation call on a worker thread. The direct tests read
// the text box line by line and take the clipboard text and mail link from a recording host. The
// threaded test joins the worker, checks the returned error first, and then polls the top-level
// widgets until the dialog appears. Its configuration path and host factory are process-wide, so
// both are set before the worker starts.
const std::string kDetails = "SernovaAutomation V2.1.3\r\nInternal error 1002 in module MdCommunication";

// Walks the text blocks, one per line. A text that ends in a line break has an empty last block,
// so the result then ends with "".
QStringList linesOf(const QPlainTextEdit *edit)
{
    QStringList out;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

TEST(InternalErrorDialog, TwoLinesOfDetailsGiveFourLines)
{
    snv::frmInternalError dialog("support@example.com");
    dialog.setErrDescription(kDetails);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QStringList lines = linesOf(dialog.txtErr());
    // Two detail lines, the system line and the empty block after its line break make four. This
    // has to be an ASSERT, because the lines below index the list.
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "SernovaAutomation V2.1.3");
    EXPECT_EQ(lines[1], "Internal error 1002 in module MdCommunication");
    EXPECT_EQ(lines[2], QString::fromStdString("Windows OS: " + snv::Common_Function::osVersionText()));
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(dialog.txtErr()->isReadOnly());
    EXPECT_EQ(dialog.windowTitle(), "Sernova Internal Error");
    EXPECT_EQ(dialog.cmdSendErrorInformation()->text(), "Copy error details and send e-mail to support@example.com");
    EXPECT_TRUE(dialog.cmdSendErrorInformation()->isDefault());
    EXPECT_EQ(dialog.cmdOK()->text(), "Exit Sernova");
    // The picture for the manual, taken on demand: the suite never writes
    // into the source tree.
    const QString shots = qEnvironmentVariable("TORKWIN_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        dialog.grab().save(shots + "/serialterm-internal-error.png");
    }
    // The button reads "Exit Sernova", yet here a click only has to hide the dialog; the test
    // process carries on.
    dialog.cmdOK()->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(InternalErrorDialog, EnterCopiesTheDetailsAndOpensTheMail)
{
    RecordingSnvHost host;
    // Declared after the host, so it is destroyed first and the host outlives its installation.
    snv::ScopedSnvHost scope(&host);
    for (const std::string &address : {std::string("support@example.com"), std::string()}) {
        // One host serves both passes. Without the clear, the second pass would find two links
        // where exactly one is expected.
        host.opened.clear();
        snv::frmInternalError dialog(address);
        dialog.setErrDescription(kDetails);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The key goes to the dialog, not to a button, so this works only while the send button is
        // the default one.
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(host.clipboard, "Sernova Internal Error:" + dialog.errorText());
        ASSERT_EQ(host.opened.size(), 1u);
        const std::string link = host.opened[0];
        // Without an address the link keeps its form, with nothing between "mailto:" and "?".
        const std::string head = address.empty()
            ? "mailto:?subject=Sernova%20Internal%20Error&body="
            : "mailto:support@example.com?subject=Sernova%20Internal%20Error&body=";
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(link.rfind(head, 0), 0u) << link;
        // The details do not end in a line break, so the encoded CR LF after the module name is
        // one the dialog added.
        EXPECT_NE(link.find("Internal%20error%201002%20in%20module%20MdCommunication%0D%0A"), std::string::npos)
            << link;
        EXPECT_NE(link.find("%0D%0AThank%20you%20for%20reporting%20the%20error%21%20The%20Sernova%20Team."),
                  std::string::npos)
            << link;
        // The dialog stays open.
        EXPECT_TRUE(dialog.isVisible());
    }
}

// Returns null when no such dialog is visible. Hidden ones are skipped, so a dialog that was
// closed but not yet deleted does not count.
snv::frmInternalError *shownDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<snv::frmInternalError *>(w))
            if (d->isVisible())
                return d;
    return nullptr;
}

TEST(InternalErrorDialog, ErrorOfASecondThreadIsShownInTheGuiThread)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Written under the temporary configuration folder set just above; the button text checked at
    // the end must show this address.
    snv::SnvUserSettings().save("Sernova", "Tweaks", "SupportMailAddress", "help@example.com");
    snv::setApartmentHostFactory([]() -> snv::SnvHost * { return new snv::SnvQtHost(); });
    const std::string options = (config.path() + "/options.xml").toStdString();

    // The worker fills these by reference. They are read only after the join, so no lock is
    // needed.
    snv::HRESULT hr = 0;
    snv::SnvErrorRecord record;
    std::string source, description;
    std::thread worker([&] {
        auto *o = new snv::SNV();
        // A shortcut table of the wrong size: saving the options meets it.
        snv::SnvEngine::current().options.UserShortcuts.resize(3);
        hr = o->SaveProgramOptions(options.c_str());
        o->GetLastErrorRecord(&record);
        // The texts are copied out by their stored length before they are freed, because the
        // record's pointers are unusable afterwards.
        source.assign(record.source, snv::snvTextLength(record.source));
        description.assign(record.description, snv::snvTextLength(record.description));
        snv::snvFreeText(record.source);
        snv::snvFreeText(record.description);
        o->Release();
    });
    worker.join();
    snv::setApartmentHostFactory(nullptr);
    EXPECT_EQ(hr, snv::SNV_E_INTERNAL);
    EXPECT_EQ(record.number, snv::SNV_E_INTERNAL);
    EXPECT_EQ(source, "Sernova.modShortCutManagement");
    EXPECT_EQ(description, "SernovaAutomation V2.1.3\r\nInternal error 1002 in module modShortCutManagement");
    // The member has returned; the dialog comes with the GUI thread's loop.
    EXPECT_EQ(shownDialog(), nullptr);
    // Must be an ASSERT: the pointer fetched next is used without a null check.
    ASSERT_TRUE(waitUntil([] { return shownDialog() != nullptr; }, 10000));
    snv::frmInternalError *dialog = shownDialog();
    EXPECT_EQ(dialog->cmdSendErrorInformation()->text(), "Copy error details and send e-mail to help@example.com");
    const QString text = dialog->txtErr()->toPlainText();
    EXPECT_TRUE(text.contains("Internal error 1002 in module modShortCutManagement")) << text.toStdString();
    // The reason sentence appears only in the dialog; the description handed to the caller above
    // ends at the module name.
    EXPECT_TRUE(text.contains("User shortcut array must have index from 0 to 255")) << text.toStdString();
    dialog->cmdOK()->click();
    EXPECT_TRUE(waitUntil([] { return shownDialog() == nullptr; }));
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
