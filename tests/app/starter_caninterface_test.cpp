// The starter project as the program opens it: its CAN interface panel is
// shown, starts on the simulator and turns "Running".
#include "support/windowfixture.h"

#include "app/torkpanelplacement.h"
#include "can/panel/torkcontentcaninterface.h"
#include "project/torkwinproject.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QDockWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using StarterProject = WindowTest;

TEST_F(StarterProject, CanInterfaceStartsOnTheSimulator)
{
    Torkwin *w = makeWindow(0);
    ASSERT_TRUE(w->appControl(QStringLiteral("new")));
    TorkwinProject *p = w->project();
    const QModelIndex home = p->model()->index(0, 0);
    QModelIndex can;
    for (int r = 0; r < p->model()->rowCount(home); ++r) {
        if (p->model()->index(r, 0, home).data(256).toString() == QLatin1String("canusb"))
            can = p->model()->index(r, 0, home);
    }
    ASSERT_TRUE(can.isValid());
    // Chosen in the project tree, its panel opens as a dock.
    w->selectPanel(QStringLiteral("CAN Interface"));
    QDockWidget *dock = w->panelPlacement()->dockFor(can);
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    auto *panel = qobject_cast<TorkContentCanInterface *>(p->panelMap().value(can).data());
    ASSERT_NE(panel, nullptr);

    auto *start = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStart"));
    auto *port = panel->findChild<QComboBox *>(QStringLiteral("comboBoxCOM"));
    ASSERT_TRUE(waitUntil([&] { return port->currentText() == QLatin1String("simulator"); }, 20000));
    start->click();
    ASSERT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Running"); }, 20000));
    EXPECT_EQ(start->palette().color(QPalette::Button), QColor(QStringLiteral("#5EBE37")));
    // Opening the interface changes nothing the user would have to save.
    EXPECT_FALSE(p->isModified());
}
