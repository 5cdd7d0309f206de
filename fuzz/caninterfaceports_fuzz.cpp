// The CAN interface's adapter port texts over any text: the network adapter
// address check, the host and port number a network driver dials, and the
// Datalink family a port names. An address that passes the check always
// yields a host with a dot in it; the family found is one of the list, at the
// start of the trimmed text, and is found again behind any blanks.
#include "fuzz/fuzzsupport.h"

#include "can/drivers/datalinkports.h"
#include "can/drivers/torkasciinetdriver.h"
#include "can/interface/caninterfaceports.h"

namespace {

void checkOfferedNames()
{
    // Every Datalink family the panel offers is taken for a Datalink port.
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    const QStringList offered = canInterfacePortNames();
    for (const QString &family : datalinkHardwareNames()) {
        FUZZ_CHECK(offered.contains(family));
        FUZZ_CHECK(datalinkHardwareName(family) == family);
    }
}

void checkAddress(const QString &text)
{
    QString host;
    int port = -1;
    TorkAsciiNetDriver::splitAddress(text, &host, &port);
    FUZZ_CHECK(host == text.section(QLatin1Char(':'), 0, 0));
    bool ok = false;
    const int number = text.section(QLatin1Char(':'), 1, 1).toInt(&ok, 10);
    FUZZ_CHECK(port == (ok ? number : 0));

    if (!isValidCanAdapterAddress(text))
        return;
    // The first dot-separated field is a number, so the first dot comes
    // before the first colon and the host keeps it.
    FUZZ_CHECK(text.contains(QLatin1Char('.')) && text.contains(QLatin1Char(':')));
    FUZZ_CHECK(text.indexOf(QLatin1Char('.')) < text.indexOf(QLatin1Char(':')));
    FUZZ_CHECK(!host.isEmpty() && host.contains(QLatin1Char('.')));
    // The same host with any port number is still an address.
    FUZZ_CHECK(isValidCanAdapterAddress(host + QStringLiteral(":1001")));
}

void checkFamily(const QString &text)
{
    const QStringList families = datalinkHardwareNames();
    const QString family = datalinkHardwareName(text);
    FUZZ_CHECK(isDatalinkPort(text) == !family.isEmpty());
    if (!family.isEmpty()) {
        FUZZ_CHECK(families.contains(family));
        FUZZ_CHECK(text.trimmed().startsWith(family, Qt::CaseInsensitive));
    }
    // No family name starts another, so a family in front always wins,
    // whatever follows and in any letter case.
    for (const QString &name : families) {
        FUZZ_CHECK(datalinkHardwareName(QStringLiteral(" ") + name + text) == name);
        FUZZ_CHECK(datalinkHardwareName(name.toUpper() + text) == name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkOfferedNames();
    const QString text = TorkwinFuzz::utf8(data, size);
    checkAddress(text);
    // What follows the adapter kind, as the module splits a port text.
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        checkAddress(text.mid(colon + 1).trimmed());
    checkFamily(text);
    return 0;
}
