#pragma once
// The project-and-panel loader rig every panel test shares.
//
// ProjectRig: a project text written into a temporary folder and loaded by
// TorkwinProject without the main window; panels are made and bound by the
// project (createContent) as the window would, and the scripted prompt
// service answers every question.
//
// ModuleLink: a probe attached to a running module as its master, the way a
// panel is: requests go out from "GUI" and their answers are waited for.
//
// The lookups by name, type and class work on any loaded project, the main
// window's too (support/windowfixture.h).
#include "app/prompt/torkscriptedprompt.h"
#include "core/runtime_rig.h"
#include "project/files/filehelpers.h"
#include "project/torkwinproject.h"
#include "support/projecttext.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The running module with that name, if any.
TorkModule *findModule(TorkwinProject *project, const QString &name);
QList<TorkModule *> modulesOfType(TorkwinProject *project, const QString &type);
// The item below `parent` (the project item when invalid) with that type.
QModelIndex findItemOfType(TorkwinProject *project, const QString &type, const QModelIndex &parent = QModelIndex());
// The last panel of that class the project has made, if any.
template <class Panel>
Panel *findPanel(TorkwinProject *project)
{
    Panel *panel = nullptr;
    for (const QPointer<TorkPanel> &p : project->panelMap()) {
        if (auto *found = qobject_cast<Panel *>(p.data()))
            panel = found;
    }
    return panel;
}
// The class names of the project's panels, "+" after a shown one: what a
// failed wait for a panel reports.
std::string panelClasses(TorkwinProject *project);

class ProjectRig
{
public:
    ProjectRig();
    ~ProjectRig();
    ProjectRig(const ProjectRig &) = delete;
    ProjectRig &operator=(const ProjectRig &) = delete;

    // The text is written and loaded; false (and a test failure) when it
    // cannot be.
    bool loadProject(const QString &text, const QString &fileName = QStringLiteral("project.torkpro"));
    // A panel for the item, made and bound by the project.
    TorkPanel *createContent(const QModelIndex &item);
    // The running module of the item.
    TorkModule *moduleOf(const QModelIndex &item) const;
    // Stops the modules and closes the project (again: nothing).
    void close();

    QTemporaryDir dir;
    std::unique_ptr<TorkwinProject> project;
    TorkScriptedPrompt prompt;
};

class ModuleLink : public Probe
{
public:
    explicit ModuleLink(TorkModule *module = nullptr);
    void attach(TorkModule *module);

    using Probe::send;
    // A request from "GUI"; the message as sent.
    TorkMessage send(int type, const QVariant &data = QVariant());
    // Sends the request and waits for its answer.
    bool ask(int type, const QVariant &data = QVariant(), TorkMessage *answer = nullptr, int timeoutMs = 30000);
    bool waitAnswer(const TorkMessage &sent, TorkMessage *answer = nullptr, int timeoutMs = 30000);
};
