#pragma once
// A panel alone, offscreen and without a module: the message types
// registered, every message it sends kept as text ("TYPE:STATUS:data"),
// and messages given to it as its module would give them.
#include "app/panel/torkpanel.h"
#include "core/torkmessage.h"

#include <QAction>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

template <class Panel>
class LonePanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        registerModuleMessageTypes();
        registerTorkMessageMetaType();
        panel = std::make_unique<Panel>();
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.append(m.toString()); });
    }

    void in(int type, int status, const QVariant &data = QVariant()) { panel->msgIn(TorkMessage(type, status, data)); }

    // A start/stop pair of checkable actions: while running, start checked
    // and disabled, stop unchecked and enabled; else the other way round.
    static void expectStartStop(const QAction *start, const QAction *stop, bool running)
    {
        EXPECT_EQ(start->isChecked(), running);
        EXPECT_EQ(start->isEnabled(), !running);
        EXPECT_EQ(stop->isChecked(), !running);
        EXPECT_EQ(stop->isEnabled(), running);
    }

    std::unique_ptr<Panel> panel;
    QStringList sent;
};
