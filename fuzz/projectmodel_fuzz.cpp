// Project files as they are loaded, up to the point where module threads
// would start: the text migration, the XML parse, the project tree model
// built over the document and walked the way views and the module host walk
// it, with the index path id of every item up to three levels deep naming
// that same item again.
#include "fuzz/fuzzsupport.h"

#include "project/files/outsidexml.h"
#include "project/model/modelindexpath.h"
#include "project/model/projectmigration.h"
#include "project/model/torkdommodel.h"

#include <QAbstractItemModelTester>
#include <QDomDocument>
#include <QVector>

namespace {

// Bounds the walk of a pathological tree; a real project has a few dozen
// items.
constexpr int kMaxVisited = 4000;

void touchItem(TorkDomModel &model, const QModelIndex &index)
{
    static const int roles[] = {Qt::DisplayRole,          Qt::DecorationRole,     Qt::ToolTipRole,
                                Qt::StatusTipRole,        Qt::WhatsThisRole,      TorkRoles::Type,
                                TorkRoles::RuntimeStatus, TorkRoles::RuntimeInfo, TorkRoles::Description,
                                TorkRoles::PanelVisible,  TorkRoles::UserLevel};
    for (int role : roles)
        (void)model.data(index, role);
    (void)model.flags(index);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    const QString text = TorkwinFuzz::utf8(data, size);

    (void)migrateScriptImports(text);
    const QString migrated = migrateProjectText(text);
    // A project saved by this version loads unchanged.
    FUZZ_CHECK(migrateProjectText(migrated) == migrated);

    QDomDocument doc;
    // Through the checked entry, as a project load parses.
    if (!parseOutsideXml(doc, migrated))
        return 0;

    TorkDomModel model(doc);
    // Qt's own consistency checks of rows, parents and data; a failure is
    // fatal and so a finding.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    struct Pending {
        QModelIndex index;
        int depth;
    };
    QVector<Pending> pending;
    for (int r = 0; r < model.rowCount(); ++r)
        pending.append({model.index(r, 0), 1});
    int visited = 0;
    int status = 0;
    while (!pending.isEmpty() && visited < kMaxVisited) {
        const Pending p = pending.takeLast();
        ++visited;
        FUZZ_CHECK(p.index.isValid());
        const QModelIndex second = p.index.sibling(p.index.row(), 1);
        touchItem(model, p.index);
        touchItem(model, second);
        if (p.depth <= 3) {
            const QString id = modelIndexPathId(p.index);
            FUZZ_CHECK(modelIndexFromPathId(&model, id) == p.index);
            FUZZ_CHECK(modelIndexFromPathId(&model, modelIndexPathId(second)) == second);
        }
        // Runtime states as the module threads report them, so that every
        // status band is drawn once.
        model.setRuntimeStatus(p.index, (status++ % 4) * 1000 + 1);
        model.setRuntimeInfo(p.index, QStringLiteral("info"));
        touchItem(model, p.index);
        const int rows = model.rowCount(p.index);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex child = model.index(r, 0, p.index);
            FUZZ_CHECK(model.parent(child) == p.index);
            pending.append({child, p.depth + 1});
        }
    }
    model.updateModuleDepth(false);
    model.updateModuleDepth(true);
    return 0;
}
