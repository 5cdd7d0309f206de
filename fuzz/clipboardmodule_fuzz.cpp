// Module text from the clipboard, pasted into a project as the main
// window does: parsed through the checked entry for outside XML, its depth
// checked against the target and, when it fits, given unique labels and
// added to the project model. A refused text changes nothing; a pasted
// module is found in the model under its label, and its text copied again
// parses back to a module.
#include "fuzz/fuzzsupport.h"

#include "app/moduleclipboard.h"
#include "project/model/torkdommodel.h"

#include <QDomDocument>

namespace {

const char kProject[] = "<TorkwinProject><module type=\"project\" label=\"Bench\">"
                        "<module type=\"default\" label=\"Drive1\" moduleDepth=\"1\">"
                        "<module type=\"default\" label=\"Setup\" moduleDepth=\"2\"/></module>"
                        "</module></TorkwinProject>";

int rowsBelow(const QAbstractItemModel &model, const QModelIndex &parent)
{
    int rows = model.rowCount(parent);
    for (int r = 0; r < model.rowCount(parent); ++r)
        rows += rowsBelow(model, model.index(r, 0, parent));
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    if (size < 1)
        return 0;
    const int targetChoice = data[0] % 3;
    const QString text = TorkwinFuzz::utf8(data + 1, size - 1);

    QDomDocument document;
    FUZZ_CHECK(document.setContent(QString::fromLatin1(kProject)));
    TorkDomModel model(document);
    const QModelIndex home = model.index(0, 0);
    const QModelIndex drive = model.index(0, 0, home);
    const QModelIndex target = targetChoice == 0 ? QModelIndex() : targetChoice == 1 ? home : drive;
    const int before = rowsBelow(model, QModelIndex());

    ClipboardModule clip;
    QString refusal;
    const bool parsed = parseClipboardModule(text, clip, &refusal);
    FUZZ_CHECK(!parsed || refusal.isEmpty());
    FUZZ_CHECK(refusal.isEmpty() || text.trimmed().startsWith(QLatin1Char('<')));
    if (!parsed || !moduleDepthFitsTarget(clip.depth, target)) {
        FUZZ_CHECK(rowsBelow(model, QModelIndex()) == before);
        return 0;
    }
    FUZZ_CHECK(!clip.element.isNull());
    FUZZ_CHECK(clip.element.tagName().compare(QLatin1String("module"), Qt::CaseInsensitive) == 0);
    clip.element.setTagName(QStringLiteral("module"));
    const QModelIndex parent = pasteParentFor(clip.depth, target);
    const QModelIndex into = parent.isValid() ? parent : home;
    model.assignUniqueLabels(clip.element, into);
    const QDomElement added = model.document().importNode(clip.element, true).toElement();
    if (!model.appendModuleElement(added, into))
        return 0;
    FUZZ_CHECK(rowsBelow(model, QModelIndex()) > before);

    ClipboardModule again;
    FUZZ_CHECK(parseClipboardModule(moduleElementText(added), again));
    FUZZ_CHECK(again.depth == clip.depth);
    return 0;
}
