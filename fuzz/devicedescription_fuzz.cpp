// Device descriptions (.xdd, .xdc) as the object editor reads them: the
// first byte picks namespace processing, the rest is the file. The
// dictionary model shows every cell of every row and sub-row, its objects
// are dragged into an editor list, and the export stamps and fills a copy.
// Whatever the file: the document keeps at most its one root element,
// dragged objects are plain object-list XML, and the copy written out
// parses again.
#include "fuzz/fuzzsupport.h"

#include "models/torkdeviceconfigmodel.h"
#include "models/torkobjeditmodel.h"
#include "models/xmlnames.h"
#include "project/files/outsidexml.h"

#include <QDateTime>
#include <QMimeData>

#include <memory>

namespace {

int rootElements(const QDomDocument &doc)
{
    int n = 0;
    for (QDomElement e = doc.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        ++n;
    return n;
}

// Large files are real, but the fuzzer learns nothing more from them.
constexpr int kMaxRows = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    TorkwinFuzz::ensureGuiApplication();
    const bool namespaces = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QDomDocument doc;
    // Through the checked entry, as the object editor opens a file.
    if (!parseOutsideXml(doc, bytes, namespaces))
        return 0;
    const int roots = rootElements(doc);

    TorkDeviceDictModel dictionary(doc);
    dictionary.setLockedNodeId(QStringLiteral("3"));
    QModelIndexList dragged;
    const int rows = qMin(dictionary.rowCount(), kMaxRows);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex row = dictionary.index(r, 0);
        FUZZ_CHECK(row.isValid());
        for (int c = 0; c < dictionary.columnCount(); ++c)
            (void)dictionary.data(row.sibling(r, c));
        const int children = qMin(dictionary.rowCount(row), kMaxRows);
        for (int s = 0; s < children; ++s) {
            const QModelIndex child = dictionary.index(s, 0, row);
            FUZZ_CHECK(child.isValid());
            for (int c = 0; c < dictionary.columnCount(); ++c)
                (void)dictionary.data(child.sibling(s, c));
        }
        dragged.append(row);
    }
    FUZZ_CHECK(rootElements(doc) == roots || (roots == 0 && rootElements(doc) == 1));

    TorkObjEditModel editor(QDomDocument(), true);
    editor.setLockedNodeId(QStringLiteral("3"));
    std::unique_ptr<QMimeData> mime(dictionary.mimeData(dragged));
    if (mime) {
        QDomDocument text;
        FUZZ_CHECK(parseOutsideXml(text, mime->text()));
        FUZZ_CHECK(rootElements(text) == 1);
        for (QDomElement e = text.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            FUZZ_CHECK(e.prefix().isEmpty() && !e.tagName().contains(QLatin1Char(':')));
        editor.dropMimeData(mime.get(), Qt::CopyAction, 0, 0, QModelIndex());
        for (int r = 0; r < qMin(editor.rowCount(), kMaxRows); ++r) {
            const QString name = editor.elementOf(editor.index(r, 0)).tagName();
            FUZZ_CHECK(name == QLatin1String("CANopenObject") || name == QLatin1String("CANopenSubObject"));
        }
    }

    QDomDocument copy = doc.cloneNode(true).toDocument();
    TorkDeviceConfigModel config(copy);
    config.setFileInfo(QStringLiteral("/tmp/fuzz.xdc"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    config.storeActualValues(editor, QModelIndexList());
    FUZZ_CHECK(rootElements(copy) == rootElements(doc));
    QDomDocument reread;
    FUZZ_CHECK(reread.setContent(config.documentText(), namespaces) || rootElements(copy) == 0);
    return 0;
}
