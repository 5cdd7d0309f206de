#pragma once
// The one fixture of the drive panel tests.
//
// DrivePanelFixture: a small project document in a real project model, a
// node module item with one content sub-item per drive panel, the panel
// under test bound to its sub-item offscreen, every message it sends
// recorded, answers built from the recorded requests, and a scripted
// prompt that answers every box.
//
// DriveBusRig: the real chain for end-to-end tests: the project rig
// (support/projectrig.h) loading a CAN interface on the loopback adapter
// server and a node module with the drive panels below it, over a
// simulated drive on the server's bus.
#include "app/panel/torkpanel.h"
#include "app/prompt/torkscriptedprompt.h"
#include "core/torkmessage.h"
#include "project/model/torkdommodel.h"
#include "project/torkwinproject.h"
#include "support/loopbackcanbus.h"
#include "support/projectrig.h"

#include <QDomDocument>
#include <QKeySequence>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// Files of tests/models/data (drive.xdd, prefixed.xdd).
QString modelsDataFile(const QString &name);
// Registers the program's Torkwin.rcc (the tool bar icons) once.
bool registerPanelResources();

// Node module "Node" (type nodeconfig, NodeId 5) with the sub-items of the
// drive panels, below the project item; the CAN interface module before it
// when given.
QString drivePanelProjectXml(const QString &canXml = QString());

// Every message a panel emits on msgOut.
struct SentMessages {
    QList<TorkMessage> messages;
    void attach(TorkPanel *panel);
    void clear() { messages.clear(); }
    // "TYPE:STATE:payload" of each message.
    QStringList texts() const;
    // The messages of one kind, in order.
    QList<TorkMessage> ofType(int type) const;
};

// Shows the panel and makes it the active window, so focus and shortcuts
// work offscreen.
void showActive(QWidget *panel);

// The shortcuts of the object list panels: the edit keys, Read (Ctrl+R, F5)
// and Write (Ctrl+W).
QList<QKeySequence> objectListKeys();

// The module's answer to a request: same kind and serial number.
TorkMessage answerTo(const TorkMessage &request, int state, const QVariant &data);

class DrivePanelFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh project model: nothing of earlier panels stored in it.
    void newProject();

    // The content sub-item of that type below the node.
    QModelIndex contentIndex(const QString &type) const;
    QDomElement contentElement(const QString &type) const;

    // A new panel bound to the item, its messages recorded.
    template <class Panel>
    std::unique_ptr<Panel> bindPanelAt(const QModelIndex &item)
    {
        auto panel = std::make_unique<Panel>();
        sent.attach(panel.get());
        EXPECT_TRUE(panel->setupContent(item, model.get()));
        return panel;
    }
    // A new panel bound to its sub-item below the node.
    template <class Panel>
    std::unique_ptr<Panel> bindPanel(const QString &type)
    {
        return bindPanelAt<Panel>(contentIndex(type));
    }
    std::unique_ptr<TorkDomModel> model;
    SentMessages sent;
    TorkScriptedPrompt prompt;
};

// The project goes before the bus and the server (base classes go in the
// reverse order of their declaration).
class DriveBusRig : public LoopbackCanBus, public ProjectRig
{
public:
    // The project is written and loaded; false (and a test failure) when
    // the server cannot listen or the project does not load.
    bool load();
    // A panel for the content sub-item of that type below the node.
    TorkPanel *createPanel(const QString &type);
    // The node's item.
    QModelIndex nodeIndex() const;

    std::shared_ptr<SimCanOpenDevice> device = std::make_shared<SimCanOpenDevice>(5);
};
