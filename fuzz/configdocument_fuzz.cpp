// Configuration documents as the program reads them from its resource
// files: descrambled when the first byte's lowest bit is set (the rest is
// then taken as the scrambled text), parsed for their "Setting" elements,
// and their values used for the %%Name%% expansion of a text. Scrambling
// any bytes and descrambling them again gives the same bytes back.
#include "fuzz/fuzzsupport.h"

#include "project/config/configscrambler.h"
#include "project/config/configvariables.h"

#include <QMap>

namespace {

// Each variable may name later ones, so a chain of n variables that each
// name the next twice grows a text 2^n-fold. Real documents hold a few dozen
// flat values; the expansion here takes the first eight of the document.
constexpr int kMaxExpandedVariables = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool scrambled = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));

    // The scrambler is lossless over Latin-1, whatever the bytes.
    const QString wrapped = scrambleConfigBytes(bytes);
    FUZZ_CHECK(descrambleConfigText(wrapped) == QString::fromLatin1(bytes.constData(), bytes.size()));

    // Resource files hold UTF-8 text; a scrambled one decodes to Latin-1.
    QString text = QString::fromUtf8(bytes);
    if (scrambled)
        text = descrambleConfigText(text);

    QMap<QString, QString> map;
    map.insert(QStringLiteral("Kept"), QStringLiteral("before"));
    const bool ok = readConfigDocument(text, map);
    // A failed read changes nothing; a good one keeps what was there unless
    // the document sets it.
    if (!ok)
        FUZZ_CHECK(map.size() == 1 && map.value(QStringLiteral("Kept")) == QLatin1String("before"));
    else
        FUZZ_CHECK(map.contains(QStringLiteral("Kept")));

    QMap<QString, QString> &variables = configVariables();
    const QMap<QString, QString> saved = variables;
    variables.clear();
    QString sample;
    int taken = 0;
    for (auto it = map.cbegin(); it != map.cend() && taken < kMaxExpandedVariables; ++it, ++taken) {
        variables.insert(it.key(), it.value());
        sample += QStringLiteral("<%%") + it.key() + QStringLiteral("%%>");
    }
    const QString expanded = expandConfigVariables(sample);
    // A text without the marks stays as it is.
    const QString plain = QStringLiteral("no marks here %");
    FUZZ_CHECK(expandConfigVariables(plain) == plain);
    (void)expandConfigVariables(text.left(4096));
    (void)configValue(map.firstKey());
    (void)configFlag(map.firstKey());
    (void)expanded;
    variables = saved;
    return 0;
}
