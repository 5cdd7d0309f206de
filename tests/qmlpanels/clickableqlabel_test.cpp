/*
 * Sends a press and a release of one mouse button to a child label and counts its clicked signals:
 * one for the left button, none for the right or middle one. Each ButtonCase pairs a button with
 * its expected count, and the same test body runs once per case.
 */
#include "qmlpanels/clickableqlabel.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "support/testenv.h"

namespace {

struct ButtonCase {
    Qt::MouseButton button;
    int clicks;
};

class ClickableQLabelTest : public testing::TestWithParam<ButtonCase>
{};

TEST_P(ClickableQLabelTest, OnlyTheLeftButtonClicks)
{
    QWidget parent;
    // The parent on the stack owns the label and deletes it at the end of the test.
    auto *label = new ClickableQLabel(&parent);
    label->setText(QStringLiteral("logo"));
    EXPECT_EQ(label->parentWidget(), &parent);
    EXPECT_FALSE(label->isWindow());
    parent.show();

    QSignalSpy clicked(label, &ClickableQLabel::clicked);
    QTest::mousePress(label, GetParam().button, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseRelease(label, GetParam().button, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(clicked.count(), GetParam().clicks);
}

void PrintTo(const ButtonCase &c, std::ostream *os)
{
    *os << "button " << int(c.button);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ClickableQLabelTest,
                         testing::Values(ButtonCase{Qt::LeftButton, 1}, ButtonCase{Qt::RightButton, 0},
                                         ButtonCase{Qt::MiddleButton, 0}),
                         [](const testing::TestParamInfo<ButtonCase> &info) {
                             // Test name suffixes have to be unique, so a further button needs its
                             // own case instead of the default.
                             switch (info.param.button) {
                             case Qt::LeftButton:
                                 return std::string("Left");
                             case Qt::RightButton:
                                 return std::string("Right");
                             default:
                                 return std::string("Middle");
                             }
                         });

} // namespace
