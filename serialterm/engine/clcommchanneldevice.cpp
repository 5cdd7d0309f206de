// Device channels: serial port, USB monitoring tap, monitoring device,
// named pipe client and USB HID device, all through the bound exports of
// the core library, whose threads fill the receive queue.
#include <algorithm>
#include <limits>

#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/clcommchannelinternal.h"
#include "serialterm/engine/common_function.h"
#include "serialterm/engine/moddllsupport.h"
#include "serialterm/engine/modftdisupport.h"
#include "serialterm/engine/programsettings.h"

namespace snv {

using namespace Common_Function;
using namespace channel_internal;

namespace {

// Serves as both queue sizes given to SioResetExt and as the read buffer size in
// readComPortDirect, which also takes a count equal to it as a sign of a full queue. The three
// uses must keep the same value.
constexpr int kDriverQueueSize = 4096;

// Run-time errors of the parameter conversions, numbered as the library's
// callers have always seen them.
const ClCommChannel::RuntimeError kOverflow(6, "Overflow");
// lineParameters throws this for a list of fewer than four fields.
const ClCommChannel::RuntimeError kSubscriptOutOfRange(9, "Subscript out of range");
const ClCommChannel::RuntimeError kTypeMismatch(13, "Type mismatch");

// Matches whole words after trimming and upper-casing, so " even " gives 2, while "E" or an
// unknown word falls through to 0 without an error.
int32_t parityCode(const std::string &text)
{
    const std::string t = upperText(trimBlanks(text));
    if (t == "ODD")
        return 1;
    if (t == "EVEN")
        return 2;
    if (t == "MARK")
        return 3;
    if (t == "SPACE")
        return 4;
    return 0;
}

// Text that matches none of the cases, including an empty field, gives 8 and raises no error.
int32_t dataBitsCode(const std::string &text)
{
    const std::string t = trimBlanks(text);
    if (t == "4" || t == "5")
        return 5;
    if (t == "6")
        return 6;
    if (t == "7")
        return 7;
    return 8;
}

// The result is a code, not the number of stop bits: "1" gives 0, "1.5" gives 1 and "2" gives 2.
// Unknown text is treated like "1".
int32_t stopBitsCode(const std::string &text)
{
    const std::string t = trimBlanks(text);
    if (t == "1.5")
        return 1;
    if (t == "2")
        return 2;
    return 0;
}

// Codes 1 and 3 make applyRtsDtr leave RTS alone, and code 1 makes ctsReady query the CTS line, so
// a renumbering here must be carried into both.
int32_t flowControlCode(const std::string &text)
{
    const std::string t = upperText(trimBlanks(text));
    if (t == "RTSCTS")
        return 1;
    if (t == "XONXOFF")
        return 2;
    if (t == "RTSSEND")
        return 3;
    return 0;
}

// Throws RuntimeError instead of returning a failure, so callers need a try block. Text that is no
// whole number raises 13, a number outside low..high raises 6.
int32_t numberField(const std::string &text, double low, double high)
{
    double v = 0;
    if (!wholeNumber(text, v))
        throw kTypeMismatch;
    // The range is checked while the value is still a double, because converting a double that
    // does not fit into int32_t is undefined.
    if (v < low || v > high)
        throw kOverflow;
    return int32_t(v);
}

} // namespace

// Turns a comma-separated list into codes in the order baud, parity, data bits, stop bits, flow
// control, error character. The first four fields are required. "9600,EVEN,7,2" gives baud 9600,
// parity 2, 7 data bits, stop code 2, flow control 0 and error character 63.
ClCommChannel::LineParameters ClCommChannel::lineParameters(const std::string &list, bool noneAllowed)
{
    LineParameters p;
    // "NONE" returns baud 0 with the struct's defaults for the rest. Where it is not allowed, the
    // same text has one field and ends in the subscript error below.
    if (noneAllowed && upperText(trimBlanks(list)) == "NONE") {
        p.baud = 0;
        return p;
    }
    const std::vector<std::string> f = splitFields(list, ',');
    if (f.size() < 4)
        throw kSubscriptOutOfRange;
    p.baud = numberField(f[0], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    p.parity = parityCode(f[1]);
    p.dataBits = dataBitsCode(f[2]);
    p.stopBits = stopBitsCode(f[3]);
    p.flowControl = f.size() > 4 ? flowControlCode(f[4]) : 0;
    // A missing sixth field and a blank one differ: missing gives 63, blank gives 0. Anything else
    // must be a number from 0 to 255.
    if (f.size() < 6)
        p.errorChar = 63;
    else if (trimBlanks(f[5]).empty())
        p.errorChar = 0;
    else
        p.errorChar = numberField(f[5], 0, 255);
    return p;
}

// ---------------------------------------------------------------------------
// Serial port

bool ClCommChannel::openComPort(int portNumber, const std::string &list, bool reconfigureOnly)
{
    const SvCoreFunctions &f = m_services.core->fn();
    if (!m_services.core->coreLibraryOk()) {
        m_lastError = m_services.core->coreLibraryErrorText();
        m_lastErrNum = -1;
        return false;
    }
    // The list is parsed before the port or m_line is touched, so a bad text leaves an open port
    // running with its old parameters.
    LineParameters p;
    try {
        p = lineParameters(list, true);
    } catch (const RuntimeError &e) {
        runtimeErrorText(e.number, e.description);
        return false;
    }
    // Changes an open port in place, calling the library just for what differs from m_line. m_line
    // is updated after a call succeeds, so it keeps describing what the port last accepted.
    if (reconfigureOnly) {
        if (p.dataBits != m_line.dataBits || p.stopBits != m_line.stopBits || p.flowControl != m_line.flowControl
            || p.parity != m_line.parity || p.errorChar != m_line.errorChar) {
            if (f.SioParmsExt(m_portIndex, p.parity, p.stopBits, p.dataBits, p.errorChar, p.flowControl) < 0)
                return false;
            // The old baud rate is put back because SioParmsExt does not set it. With p.baud left
            // in m_line, the comparison below would find no difference and SioBaud would be
            // skipped.
            const int32_t baud = m_line.baud;
            m_line = p;
            m_line.baud = baud;
        }
        if (p.baud != m_line.baud) {
            if (f.SioBaud(m_portIndex, p.baud) < 0)
                return false;
            m_line.baud = p.baud;
        }
        return true;
    }

    // Port numbers count from 1 and the library's indexes from 0, so COM1 is index 0.
    m_portIndex = portNumber - 1;
    // Must precede applyRtsDtr, which reads the flow control from m_line to decide whether it may
    // drive RTS.
    m_line = p;
    int last = f.SioResetExt(m_portIndex, kDriverQueueSize, kDriverQueueSize, p.baud, p.parity, p.stopBits, p.dataBits,
                             p.errorChar, p.flowControl);
    bool ok = last >= 0;
    if (ok) {
        // Puts the RTS and DTR states remembered from rs232_setRTSDTR onto the newly opened port.
        // A failure here does not fail the open.
        applyRtsDtr();
        if (m_watchModemSignals) {
            bool changed = false;
            int failure = 0;
            // Takes the starting state of the modem lines, so that later reads report changes
            // against it. A failure code is passed on to the error text below.
            ok = readModemLines(changed, &failure);
            if (!ok)
                last = failure;
        }
    }
    if (ok && m_queueId > 0) {
        last = f.libInitQueueing(m_portIndex, m_queueId, m_watchModemSignals ? 1 : 0, kThreadPriority);
        ok = last >= 0;
    }
    if (last < 0) {
        m_lastError = m_services.core->coreErrorText(last);
        m_lastErrNum = last;
    }
    // A later step can fail after the reset has opened the port, so it is closed again before the
    // failure is returned.
    if (!ok)
        closeComPort();
    return ok;
}

bool ClCommChannel::closeComPort()
{
    // Cleared before the library check, so the cached input lines read as off even if the close
    // fails. m_rts and m_dtr are kept and applied again at the next open.
    m_cts = m_dcd = m_dsr = m_ri = false;
    if (!m_services.core->coreLibraryOk())
        return false;
    return m_services.core->fn().SioDone(m_portIndex) >= 0;
}

// Moves waiting bytes straight from the driver queue into the pending sequence. Returns 0 for
// success, including nothing waiting, 1 if the driver queue was found full, and 2 if a library
// call failed.
int ClCommChannel::readComPortDirect()
{
    if (!m_services.core->coreLibraryOk())
        return 2;
    const SvCoreFunctions &f = m_services.core->fn();
    const int n = f.SioRxQue(m_portIndex);
    if (n < 0)
        return 2;
    if (n >= 1) {
        char buffer[kDriverQueueSize];
        const int r = f.SioGets(m_portIndex, buffer, std::min(n, kDriverQueueSize));
        if (r < 0)
            return 2;
        // A block is appended whole or not at all, and the sequence stops at 63999 characters:
        // with 63000 pending, 999 more fit, but 1000 set the overflow status.
        if (r + m_pending.size() <= kMaxPending - 1) {
            for (int i = 0; i < r; ++i)
                m_pending.appendCharacter(static_cast<uint8_t>(buffer[i]));
        } else {
            m_status = StatusOverflow;
        }
    }
    // A full driver queue may have lost data.
    return n == kDriverQueueSize ? 1 : 0;
}

// Returns 0 when the library took the words, 1 when it took none and 2 on an error or without a
// queue id. The caller must keep start and count inside the vector, as the pointer is passed on
// unchecked.
int ClCommChannel::queueTransmitWords(const std::vector<int16_t> &words, int32_t start, int32_t count,
                                      int32_t portIndex)
{
    if (m_queueId <= 0 || !m_services.core->coreLibraryOk())
        return 2;
    const int r = m_services.core->fn().libTXQueueWrite(portIndex, words.data() + start, count, m_queueId);
    if (r > 0)
        return 0;
    return r == 0 ? 1 : 2;
}

bool ClCommChannel::comTransmitEmpty()
{
    if (!m_services.core->coreLibraryOk())
        return false;
    // Data can wait in two places, the port's own transmit buffer and the library's queue for this
    // id, and both must be empty. A negative error code also counts as not empty.
    const SvCoreFunctions &f = m_services.core->fn();
    if (f.libPortTXBytes(m_portIndex) != 0)
        return false;
    return m_queueId <= 0 || f.libTXQueueStatus(m_queueId) == 0;
}

bool ClCommChannel::ctsReady()
{
    // CTS matters just under RTS/CTS flow control; with other settings the port counts as ready
    // without a query.
    if (m_line.flowControl != 1)
        return true;
    return m_services.core->coreLibraryOk() && m_services.core->fn().SioCTS(m_portIndex) > 0;
}

bool ClCommChannel::applyRtsDtr()
{
    if (!m_services.core->coreLibraryOk())
        return false;
    const SvCoreFunctions &f = m_services.core->fn();
    // RTS belongs to the handshake under RTS/CTS and RTS-while-sending.
    if (m_line.flowControl != 1 && m_line.flowControl != 3) {
        if (f.SioRTS(m_portIndex, m_rts ? 'S' : 'C') < 0)
            return false;
    }
    return f.SioDTR(m_portIndex, m_dtr ? 'S' : 'C') >= 0;
}

// Sets changed to true on a difference but does not reset it, so callers must start it at false.
// If a line fails to read, the lines before it in the order CTS, DCD, DSR, RI already hold their
// new states.
bool ClCommChannel::readModemLines(bool &changed, int *failure)
{
    if (!m_services.core->coreLibraryOk())
        return false;
    const SvCoreFunctions &f = m_services.core->fn();
    // The two arrays run in parallel: each reader's result belongs to the state at the same
    // position.
    decltype(f.SioCTS) readers[4] = {f.SioCTS, f.SioDCD, f.SioDSR, f.SioRI};
    bool *states[4] = {&m_cts, &m_dcd, &m_dsr, &m_ri};
    for (int i = 0; i < 4; ++i) {
        const int r = readers[i](m_portIndex);
        if (r < 0) {
            if (failure)
                *failure = r;
            return false;
        }
        const bool on = r > 0;
        if (on != *states[i])
            changed = true;
        *states[i] = on;
    }
    return true;
}

bool ClCommChannel::setComBreak(bool on)
{
    return m_services.core->coreLibraryOk() && m_services.core->fn().SioBrkSig(m_portIndex, on ? 'A' : 'C') >= 0;
}

bool ClCommChannel::setComParity(int32_t parityCode)
{
    if (!m_services.core->coreLibraryOk())
        return false;
    return m_services.core->fn().SioParmsExt(m_portIndex, parityCode, m_line.stopBits, m_line.dataBits,
                                             m_line.errorChar, m_line.flowControl)
        >= 0;
}

// The states are stored even when no serial port is open; openComPort applies them later.
void ClCommChannel::rs232_setRTSDTR(bool rts, bool dtr)
{
    m_rts = rts;
    m_dtr = dtr;
    if (m_open && m_type == KindSerial)
        applyRtsDtr();
}

void ClCommChannel::rs232_getRTSDTR(bool &rts, bool &dtr) const
{
    rts = m_rts;
    dtr = m_dtr;
}

void ClCommChannel::rs232_readHandshakeLines(bool &cts, bool &dsr, bool &dcd, bool &changed)
{
    changed = false;
    // On a closed channel or another kind, the cached states are returned and changed stays false.
    // RI is compared too, so changed can be true while cts, dsr and dcd are as before.
    if (m_open && m_type == KindSerial)
        readModemLines(changed);
    cts = m_cts;
    dsr = m_dsr;
    dcd = m_dcd;
}

void ClCommChannel::rs232_setBreak(bool on)
{
    setComBreak(on);
}

void ClCommChannel::rs232_switchParity(int16_t parityCode)
{
    if (!m_open)
        return;
    // A code outside 0..4 returns to the configured parity. m_line is not altered by a switch,
    // which is what makes that return possible.
    setComParity(parityCode < 0 || parityCode > 4 ? m_line.parity : parityCode);
}

// ---------------------------------------------------------------------------
// USB tap and monitoring device

bool ClCommChannel::openMonitorDevice(int portNumber, const std::string &list, bool monitoringDevice)
{
    // Monitored data is delivered through receive queues, so a channel without a queue id cannot
    // open a monitor.
    if (m_queueId <= 0)
        return false;
    if (!m_services.core->coreLibraryOk()) {
        m_lastError = m_services.core->coreLibraryErrorText();
        m_lastErrNum = -1;
        return false;
    }
    const SvCoreFunctions &f = m_services.core->fn();
    LineParameters p;
    int16_t level = 0;
    try {
        // Here "NONE" is no parameter list: the device has no settings of
        // its own to keep.
        p = lineParameters(list, false);
        // The optional seventh field is the signal level, which lineParameters ignores. It is
        // clamped to 0..2, so 5 becomes 2 and -1 becomes 0, but 40000 exceeds the 16-bit range and
        // raises the overflow error.
        const std::vector<std::string> fields = splitFields(list, ',');
        if (fields.size() > 6 && !trimBlanks(fields[6]).empty())
            level = int16_t(std::max(0, std::min(2, numberField(fields[6], -32768, 32767))));
    } catch (const RuntimeError &e) {
        runtimeErrorText(e.number, e.description);
        return false;
    }
    m_line = p;
    const char *kind = monitoringDevice ? "KRT" : "TAP";
    int r;
    if (!monitoringDevice) {
        m_monitorDevice = portNumber;
        r = f.libInitFTDIMonitor(portNumber, m_queueId, kThreadPriority, p.baud, p.parity, p.stopBits, p.dataBits,
                                 p.errorChar);
    } else {
        // Two neighbouring port numbers share one device: 2 and 3 both give device 1.
        m_monitorDevice = portNumber / 2;
        m_signalLevel = level;
        // The device's two directions go to the channels' two queues; which
        // one comes first depends on the device's number.
        const int q = m_queueId;
        // Queues 1 and 2 form the pair, hence 3 - q for the other one. The order comes out the
        // same whichever channel opens the device: for device 1, q = 1 gives 1, 2 unswapped and q
        // = 2 gives 2, 1 swapped to 1, 2. An even device gets 2, 1 either way.
        int first = q;
        int second = 3 - q;
        if (q - 1 == m_monitorDevice % 2)
            std::swap(first, second);
        r = f.libInitProMonitor(m_monitorDevice, first, second, kThreadPriority, p.baud, p.parity, p.stopBits,
                                p.dataBits, p.errorChar, level, m_services.options->WixelTimeMode);
    }
    if (r == 0)
        return true;
    // Codes -2, 1 and 2 have their own messages and must be tested before the general positive and
    // negative cases. The negation is done in 64 bits because the smallest int has no positive
    // counterpart.
    const std::string k = kind;
    if (r == -2)
        m_lastError = k + " device drivers (FTDI) not installed. Please see 'Download' on "
            + m_services.options->FtdiDownloadAddress;
    else if (r == 1)
        m_lastError = k + " device error #1 - Device not ready / already busy";
    else if (r == 2)
        m_lastError = k + " device error #2 - Device not found";
    else if (r > 0)
        m_lastError = k + " (FTDI device) error #" + std::to_string(r) + " - " + modFTDISupport::ftdiStatusText(r);
    else
        m_lastError = k + " internal error #" + std::to_string(-int64_t(r)) + " - Please contact the Sernova support";
    return false;
}

bool ClCommChannel::closeMonitorDevice(bool monitoringDevice)
{
    if (!m_services.core->coreLibraryOk())
        return false;
    const SvCoreFunctions &f = m_services.core->fn();
    // The tap is identified by its queue id, so m_queueId must still hold the value it was opened
    // with.
    const int r = monitoringDevice ? f.libCloseProMonitor() : f.libCloseFTDIMonitor(m_queueId);
    return r >= 0;
}

// ---------------------------------------------------------------------------
// Named pipe and USB HID

bool ClCommChannel::openPipeClient()
{
    // A pipe has no serial port, so the index of an earlier one is dropped.
    m_portIndex = -1;
    if (m_queueId <= 0 || !m_services.core->coreLibraryOk())
        return false;
    // Builds the local Windows pipe path from the bare name: "abc" becomes \\.\pipe\abc.
    const std::string path = "\\\\.\\pipe\\" + m_pipeName;
    return m_services.core->fn().libInitPipeClient(path.c_str(), m_queueId, m_pipeMode, kThreadPriority) == 0;
}

bool ClCommChannel::closePipeClient()
{
    return m_services.core->coreLibraryOk() && m_services.core->fn().libClosePipeClient(m_queueId) >= 0;
}

bool ClCommChannel::openHidDevice()
{
    m_portIndex = -1;
    if (m_queueId <= 0 || !m_services.core->coreLibraryOk())
        return false;
    // Opening succeeds just on 0, unlike the close calls, which accept any result that is not
    // negative.
    return m_services.core->fn().libInitHidDevice(m_queueId, kThreadPriority, m_hidReportId, m_hidReportSize,
                                                  m_hidPOption ? 1 : 0, m_hidVendorId, m_hidProductId,
                                                  m_hidPath.c_str())
        == 0;
}

bool ClCommChannel::closeHidDevice()
{
    return m_services.core->coreLibraryOk() && m_services.core->fn().libCloseHidDevice(m_queueId) >= 0;
}

} // namespace snv
