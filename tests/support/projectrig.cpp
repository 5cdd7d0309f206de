/*
 * Finds modules and items in a loaded project, and gives tests a rig that writes a project text to
 * a file, loads it and closes it again. A ModuleLink attaches as a module's master, sends requests
 * and waits for their answers by message id. loadProject() comes before createContent() and
 * moduleOf(), which use the project it makes.
 */
#include "support/projectrig.h"

#include "core/torkmodule.h"
#include "project/model/torkdommodel.h"

#include <QFile>

TorkModule *findModule(TorkwinProject *project, const QString &name)
{
    // The map holds guarded pointers, which turn null once a module is deleted, so each is tested
    // before use.
    for (const QPointer<TorkModule> &m : project->moduleMap()) {
        if (m && m->name() == name)
            return m.data();
    }
    return nullptr;
}

QList<TorkModule *> modulesOfType(TorkwinProject *project, const QString &type)
{
    QList<TorkModule *> out;
    for (const QPointer<TorkModule> &m : project->moduleMap()) {
        if (m && m->type() == type)
            out.append(m.data());
    }
    return out;
}

QModelIndex findItemOfType(TorkwinProject *project, const QString &type, const QModelIndex &parent)
{
    TorkDomModel *model = project->model();
    // Without a valid parent the search runs below the model's first top-level item. Only direct
    // children are compared, and the first match wins.
    const QModelIndex below = parent.isValid() ? parent : model->index(0, 0);
    for (int r = 0; r < model->rowCount(below); ++r) {
        const QModelIndex item = model->index(r, 0, below);
        if (model->domElement(item).attribute(QStringLiteral("type")) == type)
            return item;
    }
    return QModelIndex();
}

// A visible panel of class A followed by a hidden one of class B gives "A+ B- "; a null entry
// gives "null- ".
std::string panelClasses(TorkwinProject *project)
{
    std::string out;
    for (const QPointer<TorkPanel> &p : project->panelMap())
        out += std::string(p ? p->metaObject()->className() : "null") + (p && p->isVisible() ? "+ " : "- ");
    return out;
}

ProjectRig::ProjectRig()
{
    prompt.install();
}

ProjectRig::~ProjectRig()
{
    // Closing first means that mismatches recorded meanwhile are checked too.
    close();
    EXPECT_TRUE(prompt.mismatches().isEmpty()) << prompt.mismatches().join(QStringLiteral(" | ")).toStdString();
}

bool ProjectRig::loadProject(const QString &text, const QString &fileName)
{
    const QString path = dir.path() + QLatin1Char('/') + fileName;
    if (!writeFileBytes(path, text.toUtf8())) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return false;
    }
    // The project stays set when load() fails, so close() still runs on it.
    project = std::make_unique<TorkwinProject>();
    QString error;
    if (!project->load(path, error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    return true;
}

TorkPanel *ProjectRig::createContent(const QModelIndex &item)
{
    if (!item.isValid()) {
        ADD_FAILURE() << "no such item in the project";
        return nullptr;
    }
    return project->createContent(item);
}

TorkModule *ProjectRig::moduleOf(const QModelIndex &item) const
{
    // Stays null, and is returned so, unless the lookup sets it.
    TorkModule *module = nullptr;
    project->findModuleByIndex(item, module);
    return module;
}

void ProjectRig::close()
{
    if (project)
        project->close(false);
}

ModuleLink::ModuleLink(TorkModule *module)
{
    // A null module leaves the link unattached until attach() is called.
    if (module)
        attach(module);
}

void ModuleLink::attach(TorkModule *module)
{
    HostRig::attachAsMaster(this, module);
}

TorkMessage ModuleLink::send(int type, const QVariant &data)
{
    TorkMessage msg(type, TS_REQUEST, data);
    msg.setSource(QStringLiteral("GUI"));
    // Names the base class because this class's own send() hides it. The message returned carries
    // the id that waitAnswer() looks for.
    Probe::send(msg);
    return msg;
}

bool ModuleLink::ask(int type, const QVariant &data, TorkMessage *answer, int timeoutMs)
{
    return waitAnswer(send(type, data), answer, timeoutMs);
}

bool ModuleLink::waitAnswer(const TorkMessage &sent, TorkMessage *answer, int timeoutMs)
{
    return waitFor(sent.id, TS_ANSWER, answer, timeoutMs);
}
