// Project files through the project's own load: the bytes are written as a
// ".torkpro" file and opened by TorkwinProject, which migrates the text,
// parses it, builds the project model and asks its module host to build the
// modules. No module type is registered here, so no module thread starts:
// the host finds no factory for any item. A load must either succeed with a
// project tree or fail with a message and leave the project closed.
#include "fuzz/fuzzsupport.h"

#include "project/model/modelindexpath.h"
#include "project/torkwinproject.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct Rig {
    QTemporaryDir dir;
    TorkwinProject *project = nullptr;
    QString path;
};

Rig *rig = nullptr;

// The test suite's application object goes at the end of its main; the
// project and its host thread must go before it.
void dropRig()
{
    if (rig) {
        delete rig->project;
        delete rig;
        rig = nullptr;
    }
}

Rig &theRig()
{
    if (!rig) {
        rig = new Rig;
        FUZZ_CHECK(rig->dir.isValid());
        rig->path = rig->dir.filePath(QStringLiteral("fuzz.torkpro"));
        rig->project = new TorkwinProject();
        qAddPostRoutine(dropRig);
    }
    return *rig;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    Rig &r = theRig();
    {
        QFile file(r.path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }

    TorkwinProject &project = *r.project;
    QString error;
    const bool loaded = project.load(r.path, error);
    FUZZ_CHECK(project.moduleMap().isEmpty());
    // The models a load or close replaces go with deleteLater(), which the
    // program's event loop carries out; here nothing else would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!loaded) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(project.filePath().isEmpty());
        FUZZ_CHECK(!project.model()->hasRoot());
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());
    FUZZ_CHECK(!project.isModified());
    FUZZ_CHECK(QDir::cleanPath(project.filePath()) == QDir::cleanPath(QFileInfo(r.path).absoluteFilePath()));
    TorkDomModel *model = project.model();
    FUZZ_CHECK(model && model->hasRoot());

    // The items the host and the panels would look at: each top-level item
    // and its children, named by path id and found again by it.
    const int tops = qMin(model->rowCount(), 50);
    for (int row = 0; row < tops; ++row) {
        const QModelIndex top = model->index(row, 0);
        FUZZ_CHECK(modelIndexFromPathId(model, modelIndexPathId(top)) == top);
        TorkModule *module = nullptr;
        FUZZ_CHECK(!project.findModuleByIndex(top, module) && !module);
        (void)project.isIndexAccessible(top);
        const int children = qMin(model->rowCount(top), 50);
        for (int c = 0; c < children; ++c) {
            const QModelIndex child = model->index(c, 0, top);
            FUZZ_CHECK(modelIndexFromPathId(model, modelIndexPathId(child)) == child);
            (void)project.isIndexAccessible(child);
        }
    }
    (void)project.panelIndexes(true);
    (void)project.projectInfoStamp();
    (void)project.guiState();

    project.close(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FUZZ_CHECK(project.filePath().isEmpty());
    return 0;
}
