/*
 * Builds a fresh TorkDomModel from a fixed project text before each test and hands out indexes to
 * its modules by position. Tests bind a ProbePanel to such an index; what the panel receives is
 * kept in the probe, and what it emits can be collected by attaching a MessageLog.
 */
#pragma once
// A small project document in a real project model, and a probe panel that
// records what it receives and sends.
#include "app/panel/torkpanel.h"
#include "core/torkmessage.h"
#include "project/model/torkdommodel.h"

#include <QDomDocument>
#include <QList>
#include <QObject>
#include <gtest/gtest.h>

#include <memory>

inline const char *sampleProjectXml()
{
    return R"(<TorkwinProject>
 <projectinfo>noupdate,Release 1.2,2014</projectinfo>
 <module label="Home" type="project">
  <docs>
   <default><html><body><p>Welcome</p></body></html></default>
  </docs>
  <module label="Drive1" type="drive_canopen" description="The drive">
   <module label="Setup" type="drive_canopen_setup"/>
   <module label="Objects" type="drive_canopen_objects"/>
  </module>
  <module label="Axis" type="drive_xenax"/>
 </module>
</TorkwinProject>
)";
}

// Records every message a panel emits on msgOut.
struct MessageLog {
    QList<TorkMessage> messages;
    void attach(TorkPanel *panel)
    {
        // The lambda keeps this log's address and the connection has no receiver object to end it,
        // so the log must stay in place for as long as the panel can emit.
        QObject::connect(panel, &TorkPanel::msgOut, [this](TorkMessage m) { messages.append(m); });
    }
    // "TYPE:STATE:payload" of each message, for compact comparisons.
    QStringList texts() const
    {
        QStringList out;
        for (const TorkMessage &m : messages)
            out.append(m.toString());
        return out;
    }
    void clear() { messages.clear(); }
};

class ProbePanel : public TorkPanel
{
    Q_OBJECT
public:
    using TorkPanel::TorkPanel;
    // Saving has to happen in this destructor: once it has finished, a virtual call no longer
    // reaches this class's saveToProject().
    ~ProbePanel() override { savePanel(); }
    QList<TorkMessage> received;
    int saves = 0;
    QString saveResult;
    QString saveToProject() override
    {
        ++saves;
        return saveResult;
    }
    using TorkPanel::sendRequest;

public slots:
    void processIn(TorkMessage msg) override { received.append(msg); }
};

class PanelFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        registerModuleMessageTypes();
        registerTorkMessageMetaType();
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString::fromUtf8(sampleProjectXml())));
        model = std::make_unique<TorkDomModel>(doc);
    }

    // Rows count module elements only: Drive1 is row 0 below Home although a docs element stands
    // before it in the text. Changing the order of modules in the sample shifts these helpers.
    QModelIndex home() const { return model->index(0, 0); }
    QModelIndex drive() const { return model->index(0, 0, home()); }
    QModelIndex setup() const { return model->index(0, 0, drive()); }
    QModelIndex axis() const { return model->index(1, 0, home()); }
    QDomElement element(const QModelIndex &index) const { return model->domElement(index); }

    std::unique_ptr<TorkDomModel> model;
};
