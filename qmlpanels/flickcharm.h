#pragma once
// Touch-style kinetic ("flick") scrolling with the mouse for any scroll area:
// drag the content with the left button, release to let it coast and slow
// down, press again to catch it. A press and release without a drag still
// reaches the area as an ordinary click.
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

class QEvent;
class QWidget;

// Everything the charm keeps about one registered scroll area.
struct FlickScrollState {
    enum State { Idle = 0, Dragging = 1, Coasting = 2, HeldWhileCoasting = 3 };

    State state = Idle;
    QPointer<QWidget> widget; // the registered scroll area
    QPoint pressPos; // viewport coordinates of the last press
    QPoint lastPos; // pointer position of the previous event
    QPoint speed; // pixels per second, per axis
    qint64 sampleClock = 0; // start of the sample clock (charm clock ms)
    qint64 pressClock = 0; // start of the press clock (charm clock ms)
    QList<QEvent *> ownEvents; // events posted by the charm, let through once;
        // only compared, never dereferenced
    bool hasSample = false;
    bool held = false;
};

class FlickCharm : public QObject
{
    Q_OBJECT
public:
    // Milliseconds on a monotonic clock; replaceable so that tests drive time.
    using Clock = std::function<qint64()>;

    explicit FlickCharm(QObject *parent = nullptr);
    ~FlickCharm() override;

    // Registers a QAbstractScrollArea; anything else is refused with a warning.
    void applyTo(QWidget *widget);

    bool eventFilter(QObject *object, QEvent *event) override;

    // One step of coasting for every area; the ticker calls this every 15 ms.
    void tick();

    void setClock(Clock clock);
    bool isTicking() const { return m_ticker.isActive(); }
    int areaCount() const { return m_states.size(); }
    // The record of a registered area, looked up by the area or its viewport.
    const FlickScrollState *scrollState(const QWidget *areaOrViewport) const;

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void forgetWidget(QObject *object);

private:
    qint64 now() const;
    void handleMove(FlickScrollState &s, const QPoint &pos);
    void updateSpeed(FlickScrollState &s, const QPoint &pos);
    bool scrollBy(FlickScrollState &s, const QPoint &delta);
    void startTicker();

    void dropState(FlickScrollState *s);
    void endBusy();

    QHash<QWidget *, FlickScrollState *> m_states; // keyed by viewport, owned
    // Records dropped while a scroll was under way (scrolling runs slots of
    // the application, which may delete an area); freed once it has returned.
    QList<FlickScrollState *> m_dropped;
    int m_busy = 0;
    QBasicTimer m_ticker;
    qint64 m_tickClock = 0;
    QElapsedTimer m_monotonic;
    Clock m_clock;
};
