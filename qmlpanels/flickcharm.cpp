/*
 * Lets the user drag the content of a scroll area with the mouse and keeps it coasting after
 * release. Each area has one state record, keyed by its viewport; eventFilter moves it between
 * Idle, Dragging, Coasting and HeldWhileCoasting, while updateSpeed measures the pointer and
 * scrollBy moves the bars. A release starts one timer shared by all records, and tick scrolls and
 * slows each of them until none moves. Scrolling can run application code that destroys an area,
 * so records are released through dropState, which waits while m_busy is above zero.
 */
#include "qmlpanels/flickcharm.h"

#include "qmlpanels/qmlpanelslog.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWidget>
#include <QtDebug>

#include <algorithm>
#include <limits>

namespace {

constexpr int TickMs = 15;
constexpr int DragThreshold = 3; // pixels a press may wander and stay a click
constexpr int SpeedNoise = 3; // sample components this small count as 0
constexpr int MaxSpeed = 2500;
constexpr int MaxHeldSpeed = 4000;
constexpr int HoldStopMs = 40; // a press held this still catches the content

// Brings 64-bit results back into int range, so a large distance or a long pause cannot overflow.
int clampInt(qint64 v)
{
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int clampSpeed(int v, int limit)
{
    return std::clamp(v, -limit, limit);
}

// Moves a speed component toward 0 by `step` without crossing it.
int decay(int v, int step)
{
    if (v > 0)
        return std::max(v - step, 0);
    if (v < 0)
        return std::min(v + step, 0);
    return 0;
}

QMouseEvent *syntheticClick(QWidget *target, QEvent::Type type, const QPoint &pos)
{
    // buttons() describes the state after the event: the left button is down after a press and no
    // longer down after a release.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    const QPointF local(pos);
    const QPointF window(target->mapTo(target->window(), pos));
    const QPointF screen(target->mapToGlobal(pos));
    return new QMouseEvent(type, local, window, screen, Qt::LeftButton, buttons, Qt::NoModifier);
}

} // namespace

FlickCharm::FlickCharm(QObject *parent) : QObject(parent)
{
    m_monotonic.start();
}

FlickCharm::~FlickCharm()
{
    m_ticker.stop();
    qDeleteAll(m_states);
    m_states.clear();
    // Records set aside during a scroll are no longer in m_states, so they are freed from their
    // own list.
    qDeleteAll(m_dropped);
}

void FlickCharm::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 FlickCharm::now() const
{
    // All times compared in this class come from here, so a clock set with setClock drives both
    // the speed measurement and the coasting.
    return m_clock ? m_clock() : m_monotonic.elapsed();
}

const FlickScrollState *FlickCharm::scrollState(const QWidget *areaOrViewport) const
{
    if (!areaOrViewport)
        return nullptr;
    // Records are keyed by viewport, so a viewport is found directly and an area through its
    // viewport on the second try.
    if (FlickScrollState *s = m_states.value(const_cast<QWidget *>(areaOrViewport)))
        return s;
    if (auto area = qobject_cast<const QAbstractScrollArea *>(areaOrViewport))
        return m_states.value(area->viewport());
    return nullptr;
}

void FlickCharm::applyTo(QWidget *widget)
{
    auto area = qobject_cast<QAbstractScrollArea *>(widget);
    if (!area) {
        qCWarning(lcQmlPanels) << "FlickCharm only works on QAbstractScrollArea (and derived classes)";
        qCWarning(lcQmlPanels) << "or QWebView (and derived classes)";
        return;
    }
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QWidget *viewport = area->viewport();
    viewport->installEventFilter(this);
    area->installEventFilter(this);

    // Applying twice to one area starts over with a fresh record in state Idle; the unique
    // connections below are not doubled.
    if (FlickScrollState *old = m_states.take(viewport))
        dropState(old);
    auto *s = new FlickScrollState;
    s->widget = area;
    m_states.insert(viewport, s);

    // The record must go with its area: a tick after the area is gone would
    // otherwise scroll a deleted widget.
    connect(viewport, &QObject::destroyed, this, &FlickCharm::forgetWidget, Qt::UniqueConnection);
    connect(area, &QObject::destroyed, this, &FlickCharm::forgetWidget, Qt::UniqueConnection);
}

void FlickCharm::forgetWidget(QObject *object)
{
    // Either the viewport (the key) or the area went away; by now the area's
    // guarded pointer is already cleared in the latter case.
    for (auto it = m_states.begin(); it != m_states.end();) {
        FlickScrollState *s = it.value();
        if (it.key() == object || !s->widget || s->widget == object) {
            it = m_states.erase(it);
            dropState(s);
        } else {
            ++it;
        }
    }
}

void FlickCharm::dropState(FlickScrollState *s)
{
    // While an event or a tick is being handled, its code may still hold a pointer to this record,
    // so deletion waits for endBusy.
    if (m_busy > 0)
        m_dropped.append(s);
    else
        delete s;
}

void FlickCharm::endBusy()
{
    // Handling can nest when a scroll leads to further events, so only the outermost call frees
    // the records set aside.
    if (--m_busy == 0) {
        qDeleteAll(m_dropped);
        m_dropped.clear();
    }
}

bool FlickCharm::eventFilter(QObject *object, QEvent *event)
{
    if (!object->isWidgetType())
        return false;

    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseMove)
        return false;

    // A double-click would reach the area as two presses in quick succession
    // and is never wanted while flicking.
    if (type == QEvent::MouseButtonDblClick)
        return true;

    auto *mouse = static_cast<QMouseEvent *>(event);
    // Moves count only while the left button alone is down. Plain hovering, and events with a
    // keyboard modifier below, go on to the area untouched.
    if (type == QEvent::MouseMove && mouse->buttons() != Qt::LeftButton)
        return false;
    if (mouse->modifiers() != Qt::NoModifier)
        return false;

    auto *viewport = static_cast<QWidget *>(object);
    // The filter sits on the area as well, but only viewports are keys, so presses, moves and
    // releases sent to the area itself find no record and pass through.
    FlickScrollState *s = m_states.value(viewport);
    if (!s)
        return false;

    // These are the two click events posted below. They must pass, or they would be taken for a
    // new press and release and post another click without end. The address is removed at once
    // because Qt deletes the event after delivery and a later one may reuse it.
    if (s->ownEvents.contains(event)) {
        s->ownEvents.removeAll(event);
        return false;
    }

    const QPoint pos = mouse->pos();
    ++m_busy;

    switch (s->state) {
    case FlickScrollState::Idle:
        if (type == QEvent::MouseButtonPress) {
            // The press is only remembered and, like other events handled here, kept from the
            // area. Whether it was a click or a drag is known only later.
            s->pressPos = pos;
        } else if (type == QEvent::MouseButtonRelease) {
            // No drag happened: hand the area the click it would have had.
            QMouseEvent *press = syntheticClick(viewport, QEvent::MouseButtonPress, s->pressPos);
            // Both halves use the press position, so a pointer that wandered a pixel or two still
            // clicks where it went down. The event queue takes ownership of the two events.
            QMouseEvent *release = syntheticClick(viewport, QEvent::MouseButtonRelease, s->pressPos);
            s->ownEvents << press << release;
            QCoreApplication::postEvent(viewport, press);
            QCoreApplication::postEvent(viewport, release);
        } else {
            // The content follows the pointer from the first pixel. The state changes only beyond
            // the threshold: 3 pixels from the press is still a click, 4 is a drag.
            handleMove(*s, pos);
            const QPoint d = pos - s->pressPos;
            if (std::abs(d.x()) > DragThreshold || std::abs(d.y()) > DragThreshold)
                s->state = FlickScrollState::Dragging;
        }
        break;
    case FlickScrollState::Dragging:
        if (type == QEvent::MouseButtonRelease) {
            // The speed is kept for coasting, but the sample is dropped, so the next press starts
            // measuring afresh and not from this old position.
            s->hasSample = false;
            s->state = FlickScrollState::Coasting;
            startTicker();
        } else if (type == QEvent::MouseMove) {
            handleMove(*s, pos);
        }
        break;
    case FlickScrollState::Coasting:
        if (type == QEvent::MouseButtonPress) {
            s->held = true;
            // The state must change before updateSpeed, which chooses its formula by it. No sample
            // exists while coasting, so this call only records the starting point and leaves the
            // speed alone.
            s->state = FlickScrollState::HeldWhileCoasting;
            s->pressClock = now();
            updateSpeed(*s, pos);
            s->pressPos = pos;
        } else if (type == QEvent::MouseButtonRelease) {
            s->hasSample = false;
            s->speed = QPoint();
            s->state = FlickScrollState::Idle;
        }
        break;
    case FlickScrollState::HeldWhileCoasting:
        if (type == QEvent::MouseButtonRelease) {
            s->hasSample = false;
            s->held = false;
            s->state = FlickScrollState::Coasting;
        } else if (type == QEvent::MouseMove) {
            updateSpeed(*s, pos);
            // Each move restarts the hold time, so only a pointer that rests is taken as catching
            // the content. A speed brought to zero turns the press into an ordinary drag.
            s->pressClock = now();
            if (s->speed.isNull())
                s->state = FlickScrollState::Dragging;
        }
        break;
    }

    // Written after the switch, since the handlers above measure against the previous position.
    // The record may already be dropped by now, but it is not freed before endBusy.
    s->lastPos = pos;
    endBusy();
    return true;
}

void FlickCharm::handleMove(FlickScrollState &s, const QPoint &pos)
{
    // Copied first because updateSpeed overwrites lastPos; afterwards the distance to scroll would
    // be zero.
    const QPoint last = s.lastPos;
    updateSpeed(s, pos);
    scrollBy(s, pos - last);
}

void FlickCharm::updateSpeed(FlickScrollState &s, const QPoint &pos)
{
    if (!s.hasSample) {
        s.hasSample = true;
        s.sampleClock = now();
        s.lastPos = pos;
        return;
    }
    const qint64 t = now();
    const qint64 ms = t - s.sampleClock;
    // Two events within one millisecond would divide by zero below. The speed stays as it is and
    // only the starting point moves on.
    if (ms == 0) {
        s.sampleClock = t;
        s.lastPos = pos;
        return;
    }

    // Turns pixels per sample into pixels per second with whole numbers: 12 pixels in 16 ms give
    // 1000 / 16 = 62 and a speed of 744. After more than 1000 ms the factor is 0, so a long pause
    // counts as standing still.
    const qint64 factor = 1000 / ms;
    auto sample = [&](int delta) {
        const int v = clampInt(qint64(delta) * factor);
        return std::abs(qint64(v)) <= SpeedNoise ? 0 : v;
    };
    const QPoint d = pos - s.lastPos;
    const int vx = sample(d.x());
    const int vy = sample(d.y());
    const int sx = s.speed.x();
    const int sy = s.speed.y();

    if (s.state == FlickScrollState::HeldWhileCoasting) {
        // Pushing on in the direction of travel speeds the content up;
        // anything else stops it.
        if ((sy <= 0 && vy <= 0) || (sy >= 0 && vy >= 0 && sx <= 0 && vx <= 0) || (sx >= 0 && vx >= 0)) {
            // A quarter of the new sample is added on top: 1000 with a sample of 800 gives 1200.
            s.speed = QPoint(clampSpeed(clampInt(qint64(sx) + vx / 4), MaxHeldSpeed),
                             clampSpeed(clampInt(qint64(sy) + vy / 4), MaxHeldSpeed));
        } else {
            s.speed = QPoint();
        }
    } else if (s.speed.isNull()) {
        s.speed = QPoint(vx, vy);
    } else {
        // The newest sample weighs three quarters, which smooths out jitter: 400 followed by a
        // sample of 800 gives 100 + 600 = 700.
        s.speed = QPoint(clampSpeed(clampInt(qint64(sx) / 4 + (3 * qint64(vx)) / 4), MaxSpeed),
                         clampSpeed(clampInt(qint64(sy) / 4 + (3 * qint64(vy)) / 4), MaxSpeed));
    }

    s.sampleClock = t;
    s.lastPos = pos;
}

bool FlickCharm::scrollBy(FlickScrollState &s, const QPoint &delta)
{
    auto area = qobject_cast<QAbstractScrollArea *>(s.widget.data());
    if (!area)
        return false;
    // Setting a bar's value runs the application's slots; the area may be
    // gone by the second bar.
    QPointer<QAbstractScrollArea> guard(area);
    QScrollBar *h = area->horizontalScrollBar();
    const int oldX = h->value();
    // Subtracted so that the content follows the pointer: dragging right lowers the bar's value.
    // Reading the value back shows whether the bar really moved, which it does not at its end.
    h->setValue(oldX - delta.x());
    const bool movedX = guard && h->value() != oldX;
    if (!guard)
        return movedX;
    QScrollBar *v = area->verticalScrollBar();
    const int oldY = v->value();
    v->setValue(oldY - delta.y());
    const bool movedY = guard && v->value() != oldY;
    return movedX || movedY;
}

void FlickCharm::startTicker()
{
    if (!m_ticker.isActive())
        m_ticker.start(TickMs, this);
    // Set even when the timer is already running, so that time spent before this release does not
    // count as coasting.
    m_tickClock = now();
}

void FlickCharm::tick()
{
    ++m_busy;
    const qint64 t = now();
    const int ms = clampInt(t - m_tickClock);
    bool anyActive = false;

    // A snapshot: scrolling may drop records (see dropState).
    const QList<FlickScrollState *> states = m_states.values();
    for (FlickScrollState *s : states) {
        // The pointer can still be compared: dropped records are not freed during a tick, so no
        // new record can have the same address.
        if (!m_states.values().contains(s))
            continue; // dropped by an earlier record's scroll
        // Turning to Dragging keeps the caught content under the pointer, and the release that
        // follows coasts with zero speed instead of posting a click.
        if (s->state == FlickScrollState::HeldWhileCoasting && s->held && t - s->pressClock > HoldStopMs) {
            s->hasSample = false;
            s->state = FlickScrollState::Dragging;
            s->speed = QPoint();
        } else if (s->state == FlickScrollState::Coasting || s->state == FlickScrollState::HeldWhileCoasting) {
            // At 600 pixels per second a tick of 15 ms scrolls 9 pixels, and the speed then drops
            // by 15 to 585. At 30 the step of 0.45 rounds to 0, nothing moves and the record goes
            // Idle, as it also does when the bars reach their end.
            const QPoint delta(qRound(double(s->speed.x()) * ms / 1000.0), qRound(double(s->speed.y()) * ms / 1000.0));
            const bool moved = scrollBy(*s, delta);
            if (!s->speed.isNull() && moved)
                anyActive = true;
            else
                s->state = FlickScrollState::Idle;
            s->speed = QPoint(decay(s->speed.x(), ms), decay(s->speed.y(), ms));
        }
    }

    // The clock advances only while something moves. Otherwise the timer stops, and startTicker
    // sets both again at the next release from a drag.
    if (anyActive)
        m_tickClock = t;
    else
        m_ticker.stop();

    endBusy();
}

void FlickCharm::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_ticker.timerId())
        tick();
    QObject::timerEvent(event);
}
