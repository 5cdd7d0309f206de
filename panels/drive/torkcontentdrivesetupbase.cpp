/*
 * Turns a drive module's messages into button colours, checked states and readouts, and turns
 * clicks, slider drags and timer ticks into requests and property pushes. Incoming traffic enters
 * through processDriveMessage, whose status numbers reach showDriveStatus; that method checks and
 * unchecks buttons, and their toggled signals run the enable and lock wiring. Clicks take the
 * other way, through the slots to sendRequest. Two timers act on the user's behalf: one sweeps the
 * target velocity, the other presses Set Position after a drag. The widgets in f must exist before
 * startStatusDisplay, which uses f.start at once.
 */
#include "panels/drive/torkcontentdrivesetupbase.h"

#include "canopen/drivekeys.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <cmath>

namespace {

// Status bands: 0 is idle, below 1000 active, 1000 to 1999 warning, 2000 and up error.
const QColor kIdle(Qt::lightGray);
const QColor kActive(QStringLiteral("#5EBE37"));
const QColor kWarning(QStringLiteral("#FEE600"));
const QColor kError(QStringLiteral("#FF6052"));

} // namespace

TorkContentDriveSetupBase::TorkContentDriveSetupBase(const char *context, QWidget *parent)
    : TorkPanel(parent),
      m_context(context)
{
}

TorkContentDriveSetupBase::~TorkContentDriveSetupBase()
{
    // The derived part is already destroyed here, so a virtual call reaches no override of the
    // derived panel. The child widgets still exist, because QWidget deletes them later.
    savePanel();
}

QString TorkContentDriveSetupBase::t(const char *source) const
{
    return DriveSetupForm::text(m_context, source);
}

int TorkContentDriveSetupBase::swingVelocity(int phase)
{
    // Phases 0 to 80 give the positive half wave, 80 to 160 the negative one. Phase 20 gives
    // 0.7071 x 1500 = 1060.66, so 1060; phase 100 gives -1060.
    return static_cast<int>(std::sin(phase / 80.0 * 3.14159265) * 1500.0);
}

QColor TorkContentDriveSetupBase::buttonColour(const QPushButton *button)
{
    return button->palette().brush(QPalette::Active, QPalette::Button).color();
}

void TorkContentDriveSetupBase::setButtonColour(QPushButton *button, const QColor &colour)
{
    if (!button)
        return;
    QPalette palette = button->palette();
    // All colour groups: a button that loses the window's focus or is
    // disabled keeps showing the drive's state.
    palette.setBrush(QPalette::Button, QBrush(colour));
    button->setPalette(palette);
}

void TorkContentDriveSetupBase::enables(QPushButton *source, QWidget *target)
{
    if (!source || !target)
        return;
    // toggled fires only on a change, so the starting state has to be set by hand.
    target->setEnabled(source->isChecked());
    connect(source, &QPushButton::toggled, target, &QWidget::setEnabled);
}

void TorkContentDriveSetupBase::locks(QPushButton *source, QWidget *target)
{
    if (!source || !target)
        return;
    // No starting state is set here: the target stays as it was built until the source first
    // toggles.
    connect(source, &QPushButton::toggled, target, &QWidget::setDisabled);
}

void TorkContentDriveSetupBase::wireSharedControls()
{
    enables(f.start, f.stop);
    locks(f.start, f.id);
    enables(f.start, f.velocityStart);
    enables(f.start, f.positionStart);
    enables(f.velocityStart, f.velocityStop);
    enables(f.velocityStart, f.swing);
    enables(f.velocityStart, f.targetVelSet);
    locks(f.swing, f.targetVelocity);
    locks(f.swing, f.targetVelSet);
    enables(f.positionStart, f.positionStop);
    enables(f.positionStart, f.setPos);
}

void TorkContentDriveSetupBase::createSetPositionTimer(const Form &form)
{
    // TorkContentDriveT9Setup builds straight into f and passes f itself, which makes this a
    // self-assignment; a panel may also hand in a separate form.
    f = form;
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("setPositionTimer"));
    timer->setSingleShot(true);
    // Only a starting value: the sliderMoved slot starts the timer with m_setPositionDelayMs,
    // which replaces this interval.
    timer->setInterval(SetPositionDelayMs);
    // A disabled button ignores the animated click: outside position mode
    // the rested drag moves nothing.
    connect(timer, &QTimer::timeout, this, [this] {
        if (f.setPos)
            f.setPos->animateClick();
    });
    m_setPositionTimer = timer;
}

void TorkContentDriveSetupBase::startStatusDisplay(const Variant &variant)
{
    m_variant = variant;
    // No real status is expected to be -1, so the 0 on the next line passes the repeat check and
    // the idle look is really drawn. The variant must be stored before that, since the idle text
    // comes from it.
    m_lastStatus = -1;
    showDriveStatus(0);

    m_swingPhase = 0;
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("swingTimer"));
    // The timer is neither given an interval nor started here; on_pushButtonSwing_clicked does
    // both.
    connect(timer, &QTimer::timeout, this, &TorkContentDriveSetupBase::updateSwing);
    m_swingTimer = timer;
}

// The thousands give the band and the rest the mode: 2 velocity, 3 position, 4 homing. Status 1002
// turns Start and the velocity button yellow and checks both, while position and homing go back to
// idle. Status 2002 turns Start red and matches no mode, so all mode buttons show idle.
void TorkContentDriveSetupBase::showDriveStatus(int status)
{
    // A repeated status is ignored, so a button toggled by a click keeps that state until a
    // different status arrives.
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;

    // Start: colour (and in the error band the mode buttons), palette,
    // then the checked state, whose toggle drives the enable wiring.
    QColor colour = kIdle;
    if (status == 0) {
        // The text is reset only at 0. In other states Start keeps its text until a TM_INFOTEXT
        // message replaces it.
        f.start->setText(m_variant.idleStartText);
    } else if (status < 1000) {
        colour = kActive;
    } else if (status < 2000) {
        colour = kWarning;
    } else {
        colour = kError;
        // Leaving the error band for another nonzero status does not enable the velocity and
        // position buttons again: Start stays checked, so it emits no toggled. They come back when
        // Start is next checked.
        if (m_variant.disableModesInErrorBand) {
            for (QPushButton *mode : {f.velocityStart, f.positionStart, f.homingStart}) {
                if (mode)
                    mode->setEnabled(false);
            }
        }
    }
    setButtonColour(f.start, colour);
    f.start->setChecked(status != 0);

    // Two colours are enough, because no mode counts as on from 2000 upwards.
    const QColor active = status < 1000 ? kActive : kWarning;
    auto showMode = [&](QPushButton *button, bool on, const QString &onText) {
        if (!button)
            return;
        button->setText(on ? onText : tr("Enable"));
        setButtonColour(button, on ? active : kIdle);
        button->setChecked(on);
    };
    const bool velocity = status == 2 || status == 1002;
    showMode(f.velocityStart, velocity, tr("Vel. Mode On"));
    // setChecked emits toggled but not clicked, so the target velocity is unlocked while the swing
    // timer runs on; updateSwing then ignores its ticks.
    if (!velocity && f.swing)
        f.swing->setChecked(false);
    const bool position = status == 3 || status == 1003;
    showMode(f.positionStart, position, tr("Pos. Mode On"));
    if (!position && f.halt)
        f.halt->setChecked(false);
    showMode(f.homingStart, status == 4 || status == 1004, tr("Hom. Mode On"));
}

void TorkContentDriveSetupBase::pushProperties(std::initializer_list<QLatin1String> names)
{
    for (const QLatin1String name : names)
        propertyEdited(name);
}

void TorkContentDriveSetupBase::bindVelocityControls(QLineEdit *acceleration, QLineEdit *deceleration)
{
    bindLineEdit(DriveKeys::TargetVelocity, f.targetVel, 0, false);
    bindSlider(DriveKeys::TargetVelocity, f.targetVelocity, 0, true);
    bindLabel(DriveKeys::TargetVelocity, f.targetVelocityValue, 0);
    bindLineEdit(DriveKeys::Acceleration, acceleration, 0, false);
    bindLineEdit(DriveKeys::Deceleration, deceleration, 0, false);
}

void TorkContentDriveSetupBase::bindPositionControls(QLineEdit *velocity, QLineEdit *acceleration,
                                                     QLineEdit *deceleration)
{
    bindLineEdit(DriveKeys::TargetPosition, f.targetPos, 3, false);
    bindSlider(DriveKeys::TargetPosition, f.targetPosition, 3, true);
    bindLabel(DriveKeys::TargetPosition, f.targetPositionValue, 3);
    bindLineEdit(DriveKeys::PositionVelocity, velocity, 0, false);
    // The same two ramp properties as in bindVelocityControls, so both tabs edit one acceleration
    // and one deceleration.
    bindLineEdit(DriveKeys::Acceleration, acceleration, 0, false);
    bindLineEdit(DriveKeys::Deceleration, deceleration, 0, false);
}

// Requested modes are numbered differently from reported ones: position is requested as 1 but
// reported as status 3, and the T9 panel requests velocity as 3 but sees it reported as 2. 0
// leaves the current mode.
void TorkContentDriveSetupBase::sendProfileMode(int mode)
{
    sendRequest(TM_SET_PROFILE_MODE, mode);
}

void TorkContentDriveSetupBase::on_pushButtonStart_clicked(bool checked)
{
    // Qt toggles a checkable button before it emits clicked, so checked is the state the user has
    // just asked for.
    sendRequest(checked ? TM_DRIVE_START : TM_DRIVE_STOP, QString());
}

void TorkContentDriveSetupBase::on_pushButtonStop_clicked()
{
    sendRequest(TM_DRIVE_STOP, QString());
}

void TorkContentDriveSetupBase::on_pushButtonPositionModeStart_clicked(bool checked)
{
    sendProfileMode(checked ? 1 : 0);
}

void TorkContentDriveSetupBase::on_pushButtonPositionModeStop_clicked()
{
    sendProfileMode(0);
}

void TorkContentDriveSetupBase::on_pushButtonSwing_clicked(bool checked)
{
    if (!m_swingTimer)
        return;
    if (checked) {
        // The interval is read at each start, so a change made during a swing counts from the next
        // one. The phase is not reset, so the swing resumes where it stopped.
        m_swingTimer->setInterval(m_swingIntervalMs);
        m_swingTimer->setSingleShot(false);
        m_swingTimer->start();
    } else {
        m_swingTimer->stop();
    }
}

void TorkContentDriveSetupBase::updateSwing()
{
    // Needed because showDriveStatus can uncheck Swing without stopping the timer.
    if (!f.swing || !f.swing->isChecked())
        return;
    // Phase 159 wraps to 0. At 250 ms a tick, one full swing of 160 ticks takes 40 seconds.
    m_swingPhase = (m_swingPhase + 1) % SwingPeriod;
    // The slider clamps the value to the module's velocity limits.
    f.targetVelocity->setValue(swingVelocity(m_swingPhase));
    propertyEdited(DriveKeys::TargetVelocity);
}

void TorkContentDriveSetupBase::on_horizontalSliderTargetPosition_sliderMoved(int value)
{
    Q_UNUSED(value)
    if (!m_setPositionTimer)
        return;
    // Every move restarts the delay: with 500 ms, moves at 0, 300 and 600 ms lead to a single
    // click at 1100 ms. Qt emits sliderMoved only while the user drags, so a value set by code
    // never starts a run.
    m_setPositionTimer->stop();
    m_setPositionTimer->setSingleShot(true);
    m_setPositionTimer->start(m_setPositionDelayMs);
}

void TorkContentDriveSetupBase::on_horizontalSliderTargetPosition_rangeChanged(int min, int max)
{
    // setMinimum and setMaximum each emit rangeChanged, so this can run with a half-updated range
    // before the second bound arrives.
    f.targetPos->setValidator(new QDoubleValidator(min, max, 3, f.targetPos));
    f.actualPosition->setRange(min, max);
}

void TorkContentDriveSetupBase::on_horizontalSliderTargetVelocity_rangeChanged(int min, int max)
{
    f.targetVel->setValidator(new QDoubleValidator(min, max, 3, f.targetVel));
    f.actualVelocity->setRange(min, max);
}

bool TorkContentDriveSetupBase::processDriveMessage(const TorkMessage &msg)
{
    // Messages with another status are left to the derived panel, as the false result tells it.
    if (msg.status != TS_INFO && msg.status != TS_ANSWER)
        return false;
    switch (msg.type) {
    case TM_STATUS:
        showDriveStatus(msg.data.toInt());
        return true;
    case TM_GET_ACTUAL_VELOCITY:
        f.actualVelocityValue->setText(msg.data.toString());
        f.actualVelocity->setValue(msg.data.toInt());
        return true;
    case TM_GET_ACTUAL_POSITION: {
        const double position = msg.data.toDouble();
        f.actualPositionValue->setText(QString::number(position, 'f', 3));
        // The bar takes whole numbers: 12.987 shows as 12 here and in full in the text beside it.
        f.actualPosition->setValue(static_cast<int>(position));
        return true;
    }
    case TM_INFOTEXT: {
        const QString text = msg.data.toString();
        // While Start is unchecked it must keep its idle text, which is written only on the change
        // to 0. The message still counts as handled.
        if (!text.isEmpty() && f.start->isChecked())
            f.start->setText(text);
        return true;
    }
    default:
        return false;
    }
}

TorkContentDriveSetupBase::PropertyText TorkContentDriveSetupBase::propertyText(const TorkMessage &msg)
{
    if (msg.type != TM_GETPROPERTY && msg.type != TM_SETPROPERTY)
        return {};
    const QString payload = msg.data.toString();
    // Only the first '=' splits, so a value may contain more: "a=b=c" gives the name "a" and the
    // value "b=c".
    const int eq = payload.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {payload, QString()};
    return {payload.left(eq), payload.mid(eq + 1)};
}

bool TorkContentDriveSetupBase::applyRangeProperty(const QString &name, const QString &value)
{
    // Not a number: the bound becomes 0.
    const int bound = value.toInt();
    // Text with decimals such as "12.5" also fails toInt and gives 0. Qt keeps the range valid by
    // moving the other bound: a minimum of 200 on a range of 0 to 99 gives 200 to 200 until the
    // maximum arrives.
    if (name == DriveKeys::TargetVelocityMin)
        f.targetVelocity->setMinimum(bound);
    else if (name == DriveKeys::TargetVelocityMax)
        f.targetVelocity->setMaximum(bound);
    else if (name == DriveKeys::TargetPositionMin)
        f.targetPosition->setMinimum(bound);
    else if (name == DriveKeys::TargetPositionMax)
        f.targetPosition->setMaximum(bound);
    else
        return false;
    return true;
}

bool TorkContentDriveSetupBase::escapeStopsHere(const QKeyEvent *event) const
{
    // The keypad flag is masked out, but Esc with Shift, Ctrl or Alt does not count. With Stop
    // disabled or hidden, Esc keeps its usual meaning.
    return event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && f.stop
        && f.stop->isEnabled() && f.stop->isVisible();
}

bool TorkContentDriveSetupBase::event(QEvent *event)
{
    // The override travels from the focus widget up to this panel; taking
    // it keeps Esc from the window's (possibly ambiguous) button shortcuts
    // and brings it here as a key press.
    if (event->type() == QEvent::ShortcutOverride && escapeStopsHere(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return TorkPanel::event(event);
}

void TorkContentDriveSetupBase::keyPressEvent(QKeyEvent *event)
{
    if (escapeStopsHere(event)) {
        event->accept();
        // click() emits clicked just as the mouse does, so Esc takes the same path as pressing
        // Stop.
        f.stop->click();
        return;
    }
    TorkPanel::keyPressEvent(event);
}
