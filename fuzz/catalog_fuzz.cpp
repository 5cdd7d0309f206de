// Update catalogues as the program reads them after a download: the bytes
// are written as a catalogue file and loaded through the checked entry for
// outside XML. A catalogue taken as valid names only plain folder and file
// names (nothing may land outside the new program folder) and well-formed
// checksums; written back and read again it is the same catalogue.
#include "fuzz/fuzzsupport.h"

#include "app/network/downloadsafety.h"
#include "app/network/torkcatalog.h"
#include "project/files/filehelpers.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QRegularExpression &sha256Pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fuzz-Catalog.torkctl"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }
    TorkCatalog catalog(nullptr, QString(), QString());
    if (!catalog.loadCatalogFile(path, false)) {
        FUZZ_CHECK(catalog.catalogText().isEmpty());
        return 0;
    }
    FUZZ_CHECK(!catalog.packages().isEmpty());
    for (const TorkCatalogPackage &package : catalog.packages()) {
        FUZZ_CHECK(!package.links.isEmpty() || catalog.packages().size() > 1);
        const QString folder = TorkCatalog::destinationFolderFor(package.category);
        FUZZ_CHECK(folder.isEmpty() || isSafeDataName(folder));
        for (const TorkCatalogLink &link : package.links) {
            FUZZ_CHECK(isSafeDataName(textAfterLastSlash(link.url)));
            FUZZ_CHECK(link.sha256.isEmpty() || sha256Pattern().match(link.sha256).hasMatch());
        }
    }

    const QString copy = dir.filePath(QStringLiteral("copy-Catalog.torkctl"));
    QFile::remove(copy);
    FUZZ_CHECK(catalog.writeCatalogFile(copy));
    TorkCatalog again(nullptr, QString(), QString());
    FUZZ_CHECK(again.loadCatalogFile(copy, false));
    // Element texts may gain the writer's indentation; names and links are
    // attributes and must come back exactly.
    FUZZ_CHECK(again.packages().size() == catalog.packages().size());
    for (int i = 0; i < catalog.packages().size(); ++i) {
        const TorkCatalogPackage &a = catalog.packages().at(i);
        const TorkCatalogPackage &b = again.packages().at(i);
        FUZZ_CHECK(a.name == b.name && a.category == b.category && a.links.size() == b.links.size());
        for (int j = 0; j < a.links.size(); ++j)
            FUZZ_CHECK(a.links.at(j).url == b.links.at(j).url && a.links.at(j).sha256 == b.links.at(j).sha256);
    }
    return 0;
}
