/*
 * Drives FlickCharm with hand-built mouse events and a test clock, and checks how it turns left
 * drags on a scroll area into scrolling, coasting and replacement clicks. The fixture holds the
 * charm, a scroll area and two event logs; events go to the viewport at once, while advance()
 * alone moves the clock. Speeds are in pixels per second and follow the pointer, so scroll values
 * change the opposite way. A tick works from elapsed clock time, so tests call advance() before
 * tick(). Replacement clicks are posted and appear after sendPostedEvents().
 */
#include "qmlpanels/flickcharm.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <memory>

#include "support/testenv.h"

namespace {

// Records the mouse events that get past the charm (installed before it, so
// it runs after it).
class MouseLog : public QObject
{
public:
    struct Entry {
        QEvent::Type type;
        QPoint pos;
        Qt::MouseButtons buttons;
    };
    QList<Entry> entries;

    // Returns false for all events, so the log only observes and the widget still handles what it
    // records.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            // Qt delivers the four listed types as QMouseEvent, which makes the static cast valid.
            auto *m = static_cast<QMouseEvent *>(event);
            entries.append({event->type(), m->pos(), m->buttons()});
            break;
        }
        default:
            break;
        }
        return false;
    }
};

void send(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Local, window and global positions come from the same widget point, so they agree whichever
    // one the receiver reads. sendEvent() runs the filters and handlers before it returns, so an
    // event on the stack is enough and callers can check the result on their next line.
    QMouseEvent ev(type, QPointF(pos), QPointF(target->mapTo(target->window(), pos)), QPointF(target->mapToGlobal(pos)),
                   button, buttons, mods);
    QApplication::sendEvent(target, &ev);
}

using S = FlickScrollState;

class FlickCharmTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the first area is registered, so the charm works on test time from the start.
        charm.setClock([this] { return now; });
        area = makeArea();
    }

    // A 200x200 scroll area over 2000x2000 pixels of content, scrolled to
    // the middle, with the charm applied and loggers in front of it.
    std::unique_ptr<QScrollArea> makeArea()
    {
        auto a = std::make_unique<QScrollArea>();
        auto *content = new QWidget;
        content->setFixedSize(2000, 2000);
        a->setWidget(content);
        a->resize(200, 200);
        // Qt runs the filter installed last first. Both logs therefore go in before applyTo();
        // installed after it, they would also record events that the charm consumes.
        a->viewport()->installEventFilter(&viewportLog);
        a->installEventFilter(&areaLog);
        charm.applyTo(a.get());
        a->show();
        // A scroll bar clamps its value to its range, so the middle position is set once content,
        // size and layout are in place. Starting at 1000 leaves room to scroll in all four
        // directions.
        a->horizontalScrollBar()->setValue(1000);
        a->verticalScrollBar()->setValue(1000);
        return a;
    }

    QWidget *vp() const { return area->viewport(); }
    void press(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        send(vp(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
    }
    void move(QPoint p) { send(vp(), QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint p) { send(vp(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void advance(qint64 ms) { now += ms; }

    const S &state() const
    {
        // ASSERT macros need a void function, so a missing record is reported with EXPECT and
        // replaced by a default state. The test then fails without dereferencing null.
        const S *s = charm.scrollState(area.get());
        EXPECT_NE(s, nullptr);
        static const S none;
        return s ? *s : none;
    }
    QPoint scroll() const { return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()}; }

    // Press, then two moves 10 ms apart along `step` and a release: coasting
    // at speed step x 100 pixels per second.
    void startCoasting(QPoint step)
    {
        // The first move starts the sample clock and the second gives the one sample. With step
        // (0, 5) that is 5 pixels in 10 ms, or 500 pixels per second, and the content has scrolled
        // by 10 pixels before the release. Twice the step must exceed 3 pixels on an axis, or the
        // release counts as a click.
        const QPoint c(100, 100);
        press(c);
        advance(10);
        move(c + step);
        advance(10);
        move(c + 2 * step);
        release(c + 2 * step);
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_EQ(state().state, S::Coasting);
        ASSERT_EQ(state().speed, step * 100);
    }

    qint64 now = 100000;
    FlickCharm charm;
    MouseLog viewportLog;
    MouseLog areaLog;
    // Declared last and so destroyed first, while the charm and the logs still exist.
    std::unique_ptr<QScrollArea> area;
};

TEST_F(FlickCharmTest, RegistersAreaIdleWithBarsHidden)
{
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(state().state, S::Idle);
    EXPECT_EQ(state().speed, QPoint());
    // Viewport and area lead to the same record, so either can be used for a lookup.
    EXPECT_EQ(charm.scrollState(vp()), charm.scrollState(area.get()));
    EXPECT_FALSE(charm.isTicking());
    EXPECT_EQ(scroll(), QPoint(1000, 1000));

    // Applying again starts a fresh record.
    press({50, 50});
    move({50, 70});
    ASSERT_EQ(state().state, S::Dragging);
    charm.applyTo(area.get());
    EXPECT_EQ(state().state, S::Idle);
}

// A press and release that never left the 3-pixel box reaches the area as
// a fresh left click at the press position; the wander itself still scrolls.
TEST_F(FlickCharmTest, ClickWithoutDragReachesListAsNewClick)
{
    // (3, -3) lies exactly on the edge of the box and still counts as a click.
    for (const QPoint wander : {QPoint(0, 0), QPoint(3, -3), QPoint(-2, 1)}) {
        SCOPED_TRACE(testing::Message() << "wander " << wander.x() << "," << wander.y());
        QListWidget list;
        // By default a list counts its scroll value in rows; per-pixel mode makes it comparable
        // with the pointer movement.
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int i = 0; i < 100; ++i)
            list.addItem(QStringLiteral("item %1").arg(i));
        list.resize(150, 200);
        MouseLog log;
        list.viewport()->installEventFilter(&log);
        charm.applyTo(&list);
        list.show();
        list.verticalScrollBar()->setValue(100);
        QList<QListWidgetItem *> clicked;
        QObject::connect(&list, &QListWidget::itemClicked, [&](QListWidgetItem *item) { clicked << item; });

        const QPoint p(40, 60);
        QWidget *v = list.viewport();
        send(v, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        advance(5);
        send(v, QEvent::MouseMove, p + wander, Qt::NoButton, Qt::LeftButton);
        advance(5);
        send(v, QEvent::MouseButtonRelease, p + wander, Qt::LeftButton, Qt::NoButton);
        EXPECT_TRUE(log.entries.isEmpty()) << "the real events are consumed";
        EXPECT_EQ(charm.scrollState(&list)->state, S::Idle);
        // The content follows the pointer: a wander of -3 in y moves the bar from 100 to 103.
        EXPECT_EQ(list.verticalScrollBar()->value(), 100 - wander.y());

        // The replacement press and release wait in the event queue until this call delivers them
        // through the same filters. This time the charm lets them pass, and they reach the log and
        // the list.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(log.entries.size(), 2);
        EXPECT_EQ(log.entries[0].type, QEvent::MouseButtonPress);
        EXPECT_EQ(log.entries[0].pos, p);
        EXPECT_EQ(log.entries[0].buttons, Qt::LeftButton);
        EXPECT_EQ(log.entries[1].type, QEvent::MouseButtonRelease);
        EXPECT_EQ(log.entries[1].pos, p);
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked[0], list.itemAt(p));
        // The charm keeps track of the events it posted itself; an entry left here would mean one
        // was not recognised when it came back.
        EXPECT_TRUE(charm.scrollState(&list)->ownEvents.isEmpty());
        EXPECT_FALSE(charm.isTicking());
    }
}

TEST_F(FlickCharmTest, DragInAnyDirectionScrollsAndCoastsInsteadOfClicking)
{
    for (const QPoint step : {QPoint(0, 2), QPoint(0, -2), QPoint(2, 0), QPoint(-2, 0), QPoint(-3, 3)}) {
        SCOPED_TRACE(testing::Message() << "step " << step.x() << "," << step.y());
        // The new area is built before the assignment destroys the old one, so each direction
        // starts at (1000, 1000) with a fresh record. The logs are shared by all areas of the
        // test.
        area = makeArea();
        const QPoint c(100, 100);
        press(c);
        advance(10);
        move(c + step);
        // The step (-3, 3) touches the limit of the box here and crosses it with the second move.
        EXPECT_EQ(state().state, S::Idle) << "still within 3 pixels";
        advance(10);
        move(c + 2 * step);
        EXPECT_EQ(state().state, S::Dragging);
        EXPECT_EQ(scroll(), QPoint(1000, 1000) - 2 * step);
        release(c + 2 * step);
        EXPECT_EQ(state().state, S::Coasting);
        EXPECT_EQ(state().speed, step * 100);
        EXPECT_TRUE(charm.isTicking());

        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(viewportLog.entries.isEmpty()) << "no click after a drag";

        // Coasting carries on in the drag's direction.
        const QPoint before = scroll();
        advance(15);
        charm.tick();
        // The product is formed first and divided once, so rounding happens a single time. For
        // step (0, 2) the speed is 200 pixels per second: 15 ms give 3 pixels, and the value goes
        // from 996 to 993.
        EXPECT_EQ(scroll(), before - step * 100 * 15 / 1000);
    }
}

TEST_F(FlickCharmTest, DoubleClicksNeverReachTheArea)
{
    send(vp(), QEvent::MouseButtonDblClick, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    // The area is filtered as well as its viewport, so a double click sent to either one is
    // consumed.
    send(area.get(), QEvent::MouseButtonDblClick, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    // Also with a modifier, which lets every other event through.
    send(vp(), QEvent::MouseButtonDblClick, {20, 20}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(viewportLog.entries.isEmpty());
    EXPECT_TRUE(areaLog.entries.isEmpty());
}

TEST_F(FlickCharmTest, OtherButtonsAndModifiersPassUntouched)
{
    struct Case {
        const char *name;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        {"hover", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier},
        {"right drag", QEvent::MouseMove, Qt::NoButton, Qt::RightButton, Qt::NoModifier},
        {"left and right", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier},
        {"shift", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier},
        {"ctrl", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier},
        {"alt", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::AltModifier},
        {"shift press", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier},
        {"ctrl release", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier},
    };
    vp()->setMouseTracking(true); // else Qt drops button-less moves itself
    // An accepted press comes first, so that the moves below, 60 pixels away, would start a drag
    // if the charm did not tell them apart by buttons and modifiers.
    press({100, 100});
    viewportLog.entries.clear();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        send(vp(), c.type, {100, 160}, c.button, c.buttons, c.mods);
        // Exactly one entry shows that the event got through once, without a replacement posted on
        // top.
        ASSERT_EQ(viewportLog.entries.size(), 1);
        EXPECT_EQ(viewportLog.entries[0].type, c.type);
        viewportLog.entries.clear();
        EXPECT_EQ(state().state, S::Idle);
        EXPECT_EQ(scroll(), QPoint(1000, 1000));
    }
    // Mouse events of the area itself are not the charm's business either.
    areaLog.entries.clear();
    send(area.get(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(areaLog.entries.size(), 1);
}

// Speed sampling: a press, a first move that only starts the sample clock,
// then one sample `dt` ms later.
TEST_F(FlickCharmTest, SpeedSamples)
{
    // The expected speeds follow from an integer factor of 1000 / dt applied to the distance: 2 ms
    // give 500, so (-7, 9) becomes (-3500, 4500), and 300 ms give 3 instead of 3.33. Above 1000 ms
    // the factor is 0 and no distance counts.
    struct Case {
        qint64 dt;
        QPoint d;
        QPoint speed;
    };
    const Case cases[] = {
        {0, {0, 5}, {0, 0}}, // no time passed: no change
        {1, {0, 3}, {0, 3000}}, // 3 px within 1 ms
        {10, {3, 0}, {300, 0}}, // 300 per second counts fully
        {300, {0, 1}, {0, 0}}, // factor 3: a sample of 3 is noise
        {1001, {50, 50}, {0, 0}}, // factor 0
        {1, {0, -4}, {0, -4000}}, // first sample unclamped
        {2, {-7, 9}, {-3500, 4500}}, // factor 500 on both axes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dt " << c.dt << " d " << c.d.x() << "," << c.d.y());
        area = makeArea();
        const QPoint p(100, 100);
        press(p);
        advance(5);
        // This move covers no distance; it sets hasSample, and the next move is measured from its
        // time and position.
        move(p);
        EXPECT_TRUE(state().hasSample);
        EXPECT_EQ(state().speed, QPoint());
        advance(c.dt);
        move(p + c.d);
        EXPECT_EQ(state().speed, c.speed);
    }
}

TEST_F(FlickCharmTest, LaterSamplesBlendAndClamp)
{
    const QPoint p(100, 100);
    press(p);
    advance(5);
    move(p);
    advance(1);
    move(p + QPoint(0, 4));
    // The first sample is taken as it is, even above the limit of 2500 that applies once samples
    // are blended.
    ASSERT_EQ(state().speed.y(), 4000);
    advance(10);
    move(p + QPoint(0, 1)); // -300: 4000/4 + (-900)/4
    // The blend is a quarter of the old speed plus three quarters of the new sample: 1000 - 225 =
    // 775. The sample is -300 because the pointer went from 4 back to 1 within 10 ms.
    EXPECT_EQ(state().speed.y(), 775);
    advance(1000);
    move(p + QPoint(0, -4)); // -5: 775/4 + (-15)/4 truncates toward zero
    // Each term is divided as an integer by itself: 775 / 4 is 193 and -15 / 4 is -3, which gives
    // 190.
    EXPECT_EQ(state().speed.y(), 193 - 3);
    advance(1);
    move(p + QPoint(0, 10)); // 14000 blended, then clamped
    // 190 / 4 + 42000 / 4 is 10547, which is cut to 2500.
    EXPECT_EQ(state().speed.y(), 2500);
    advance(1);
    move(p + QPoint(0, -10)); // -20000 blended, then clamped
    EXPECT_EQ(state().speed.y(), -2500);
}

TEST_F(FlickCharmTest, CoastingScrollsAndSlowsDown)
{
    startCoasting({0, 5}); // 500 px/s
    const int v0 = scroll().y();
    advance(15);
    charm.tick();
    EXPECT_EQ(scroll().y(), v0 - 8); // 7.5 rounds to 8
    // Coasting loses 1 pixel per second for each millisecond, so 15 ms take 500 down to 485.
    EXPECT_EQ(state().speed.y(), 485);
    advance(30);
    charm.tick();
    // The distance uses the speed from before the slowdown: 485 over 30 ms is 14.55, rounded to
    // 15. With 455 it would be 13.65 and round to 14.
    EXPECT_EQ(scroll().y(), v0 - 8 - 15); // 14.55
    EXPECT_EQ(state().speed.y(), 455);
    EXPECT_TRUE(charm.isTicking());

    // Runs until the speed is gone.
    advance(455);
    charm.tick();
    EXPECT_EQ(state().speed.y(), 0);
    EXPECT_EQ(state().state, S::Coasting);
    advance(15);
    charm.tick();
    EXPECT_EQ(state().state, S::Idle);
    EXPECT_FALSE(charm.isTicking());

    // A release that finds it coasting (its press went past the charm)
    // stops it at once.
    startCoasting({4, 0});
    // The modifier sends this press past the charm, so no press is held when the plain release
    // arrives.
    press({100, 100}, Qt::ShiftModifier);
    EXPECT_EQ(state().state, S::Coasting);
    release({100, 100});
    EXPECT_EQ(state().state, S::Idle);
    EXPECT_EQ(state().speed, QPoint());
    QCoreApplication::sendPostedEvents();
    // The shifted press alone is logged: the release is consumed, and stopping the coast posts no
    // click.
    ASSERT_EQ(viewportLog.entries.size(), 1);
    EXPECT_EQ(viewportLog.entries[0].type, QEvent::MouseButtonPress);
}

TEST_F(FlickCharmTest, CoastingStopsAtContentEndAndNextDragBlends)
{
    area->verticalScrollBar()->setValue(10);
    startCoasting({0, 5}); // scrolled up to 0 already, still 500 px/s
    ASSERT_EQ(scroll().y(), 0);
    advance(15);
    charm.tick();
    EXPECT_EQ(state().state, S::Idle);
    // Running into the end stops the movement but keeps the speed, unlike a coast that ends by
    // slowing down. The next drag therefore has an old speed to blend with.
    EXPECT_EQ(state().speed.y(), 485) << "speed remains";
    EXPECT_FALSE(charm.isTicking());

    const QPoint p(100, 100);
    press(p);
    advance(5);
    move(p);
    advance(10);
    move(p + QPoint(0, -10)); // -1000 blends: 485/4 + (-3000)/4
    // 485 / 4 is 121 and -3000 / 4 is -750, so the new speed is -629. Had the speed been cleared,
    // the sample would have counted in full as -1000.
    EXPECT_EQ(state().speed.y(), 121 - 750);
}

TEST_F(FlickCharmTest, PressWhileCoastingCatchesOrAccelerates)
{
    startCoasting({0, 5});
    const QPoint p(100, 110);
    // Caught at the very moment of release, so the speed is still the full 500.
    press(p);
    EXPECT_EQ(state().state, S::HeldWhileCoasting);
    EXPECT_TRUE(state().held);
    EXPECT_EQ(state().pressPos, p);

    // Pushing on in the same direction adds a quarter of each sample.
    advance(10);
    move(p + QPoint(0, 10)); // +1000
    // 500 + 1000 / 4 = 750. The first move after the press already counts, so here the press
    // itself starts the sample clock, unlike in a plain drag.
    EXPECT_EQ(state().speed.y(), 750);
    EXPECT_EQ(state().state, S::HeldWhileCoasting);
    advance(1);
    move(p + QPoint(0, 50)); // +40000
    // 750 + 40000 / 4 would be 10750; the limit while pushing a coasting area is 4000, higher than
    // the 2500 of a drag.
    EXPECT_EQ(state().speed.y(), 4000);

    // Released: coasting on with the new speed.
    release(p + QPoint(0, 50));
    EXPECT_EQ(state().state, S::Coasting);
    EXPECT_FALSE(state().held);
    EXPECT_FALSE(state().hasSample);

    // Pulling back against it stops it and hands over to dragging.
    press(p);
    advance(10);
    // The upward pull opposes the downward speed of 4000, so the speed is cleared, not reduced by
    // a quarter of the sample.
    move(p + QPoint(-10, -10));
    EXPECT_EQ(state().speed, QPoint());
    EXPECT_EQ(state().state, S::Dragging);
}

TEST_F(FlickCharmTest, HoldingStillStopsCoastingAQuickTapDoesNot)
{
    // The values surround the limit: a hold of 40 ms still counts as a tap, 41 ms stops the area.
    for (const qint64 hold : {20, 40, 41}) {
        SCOPED_TRACE(hold);
        area = makeArea();
        startCoasting({0, 5});
        press({100, 100});
        advance(hold);
        const int before = scroll().y();
        charm.tick();
        if (hold > 40) {
            EXPECT_EQ(state().state, S::Dragging);
            EXPECT_EQ(state().speed, QPoint());
            EXPECT_FALSE(state().hasSample);
            // The tick that detects the hold does not scroll any more, so the content stays where
            // the finger caught it.
            EXPECT_EQ(scroll().y(), before);
            EXPECT_FALSE(charm.isTicking());
        } else {
            EXPECT_EQ(state().state, S::HeldWhileCoasting);
            // Up to the limit the content keeps moving under the held button; 20 ms at 500 pixels
            // per second are 10 pixels.
            EXPECT_LT(scroll().y(), before);
            release({100, 100});
            EXPECT_EQ(state().state, S::Coasting);
            advance(15);
            const int mid = scroll().y();
            charm.tick();
            EXPECT_LT(scroll().y(), mid);
            EXPECT_TRUE(charm.isTicking());
        }
    }
}

TEST_F(FlickCharmTest, TickerRunsOnItsOwnUntilTheSpeedIsGone)
{
    startCoasting({0, 5});
    const int v0 = scroll().y();
    // Time moves on each time the test looks; the real 15 ms timer ticks.
    const bool stopped = waitUntil(
        [&] {
            advance(5);
            return !charm.isTicking();
        },
        30000);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(state().state, S::Idle);
    EXPECT_EQ(state().speed, QPoint());
    // Slowing from 500 by 1 per millisecond takes about 500 ms of test time and covers roughly 125
    // pixels, so 100 leaves a margin for uneven ticks.
    EXPECT_LT(scroll().y(), v0 - 100);
}

TEST_F(FlickCharmTest, AreaDestroyedWhileCoasting)
{
    startCoasting({0, 5});
    // QPointer turns null when its object is deleted, which shows that the viewport went together
    // with the area.
    QPointer<QWidget> viewport = vp();
    area.reset();
    EXPECT_TRUE(viewport.isNull());
    EXPECT_EQ(charm.areaCount(), 0);
    advance(15);
    // The ticker may still be running when the area goes; a tick that finds no area left switches
    // it off.
    charm.tick();
    EXPECT_FALSE(charm.isTicking());
}

// The application deletes the area from its own scroll signal mid-tick.
TEST_F(FlickCharmTest, AreaDeletedByItsOwnScroll)
{
    startCoasting({0, 5});
    // The slot runs inside the tick's own call to move the bar. Area, viewport and bar are gone
    // when that call returns, so whatever the tick does next has to manage without them.
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, [&] { area.reset(); });
    advance(15);
    charm.tick();
    EXPECT_FALSE(area);
    EXPECT_EQ(charm.areaCount(), 0);
    advance(15);
    charm.tick();
    EXPECT_FALSE(charm.isTicking());
}

// A scroll in one area runs a slot that deletes the other one mid-tick.
TEST_F(FlickCharmTest, AreaDestroyedByAnotherAreasScroll)
{
    std::unique_ptr<QScrollArea> other = makeArea();
    startCoasting({0, 5});
    // startCoasting() works on the fixture's area, so the two are swapped to get both coasting.
    std::swap(area, other);
    startCoasting({0, 5});
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, [&] { other.reset(); });
    QObject::connect(other->verticalScrollBar(), &QScrollBar::valueChanged, [&] { area.reset(); });
    advance(15);
    charm.tick();
    // Which area is ticked first is left open. Whichever scrolls first deletes the other, so the
    // checks accept either survivor.
    EXPECT_TRUE(!area != !other) << "exactly one area is left";
    EXPECT_EQ(charm.areaCount(), 1);
    QScrollArea *left = area ? area.get() : other.get();
    ASSERT_NE(charm.scrollState(left), nullptr);
    EXPECT_EQ(charm.scrollState(left)->state, S::Coasting);
    EXPECT_TRUE(charm.isTicking());
    // The slots refer to the local pointer other, which is gone before the fixture destroys area.
    // Disconnecting keeps a late scroll from calling a slot with a dangling reference.
    QObject::disconnect(left->verticalScrollBar(), nullptr, nullptr, nullptr);
}

TEST_F(FlickCharmTest, OnlyScrollAreasAreRegistered)
{
    // A message handler is a plain function pointer, so its lambda cannot capture and the list has
    // to be static. Clearing it keeps a repeated run from seeing old messages.
    static QStringList messages;
    messages.clear();
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtWarningMsg)
                messages << msg;
        });
    QWidget plain;
    MouseLog log;
    plain.installEventFilter(&log);
    charm.applyTo(&plain);
    qInstallMessageHandler(previous);

    EXPECT_EQ(messages,
              QStringList({QStringLiteral("FlickCharm only works on QAbstractScrollArea (and derived classes)"),
                           QStringLiteral("or QWebView (and derived classes)")}));
    EXPECT_EQ(charm.scrollState(&plain), nullptr);
    EXPECT_EQ(charm.areaCount(), 1) << "only the fixture's area";
    // The charm consumes double clicks on areas it filters, so one that reaches the log proves
    // that no filter was installed.
    send(&plain, QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(log.entries.size(), 1) << "no filter on it";
}

} // namespace
