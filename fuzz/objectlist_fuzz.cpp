// Object lists as scripts, panels and drives hand them to the object
// editor: the first byte picks the request kind and whether the answer
// failed; the input up to the next NUL byte is a "CANopenObjectList" (parsed
// through the checked entry for outside XML, as a node module takes a list
// from a message), the rest an answer text applied to it and then a text
// dropped onto it. The request text names only rows of the list; answers
// and drops of any text leave a model whose every cell can be shown, and
// whose rows all export again as plain object-list XML.
#include "fuzz/fuzzsupport.h"

#include "core/torkmessage.h"
#include "models/torkobjeditmodel.h"
#include "project/files/outsidexml.h"

#include <QMimeData>

#include <memory>

namespace {

constexpr int kMaxRows = 64;

void touchAll(TorkObjEditModel &model)
{
    const int rows = qMin(model.rowCount(), kMaxRows);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex first = model.index(r, 0);
        for (int c = 0; c < model.columnCount(); ++c) {
            const QModelIndex cell = first.sibling(r, c);
            (void)model.data(cell, Qt::DisplayRole);
            (void)model.data(cell, Qt::EditRole);
            (void)model.data(cell, Qt::ToolTipRole);
            (void)model.flags(cell);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    TorkwinFuzz::ensureGuiApplication();
    const int kinds[] = {TM_OBJLIST_WRITE, TM_OBJLIST_READ, TM_OBJLIST_VERIFY};
    const int kind = kinds[data[0] % 3];
    const bool failed = data[0] & 4;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const int nul = input.indexOf('\0');
    const QByteArray list = nul < 0 ? input : input.left(nul);
    const QString answer = nul < 0 ? QString() : QString::fromUtf8(input.mid(nul + 1));

    QDomDocument document;
    if (!parseOutsideXml(document, list))
        return 0;
    TorkObjEditModel model(document, true);
    model.setLockedNodeId(QStringLiteral("5"));
    touchAll(model);

    const QString request = model.objectListText(QModelIndexList(), kind, false);
    for (const QString &line : request.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        FUZZ_CHECK(!line.trimmed().isEmpty());
    model.applyObjectListAnswer(answer, kind, failed);
    model.applyObjectListAnswer(request, kind, !failed);
    touchAll(model);

    QMimeData drop;
    drop.setText(answer);
    (void)model.dropMimeData(&drop, Qt::CopyAction, -1, -1, QModelIndex());
    touchAll(model);

    const std::unique_ptr<QMimeData> out(model.mimeDataAll());
    if (out) {
        QDomDocument exported;
        FUZZ_CHECK(parseOutsideXml(exported, out->text()));
    }
    return 0;
}
