#pragma once
// TorkContentDriveSetupBase: what the CANopen and the T9 drive set-up
// panels share. The drive row (Start, Stop), the "Actual Values" group and
// the velocity and position test tabs behave alike in both; the derived
// panel builds its form from the shared builders of drivesetupform.h,
// which fill the Form, and adds what only it has.
//
// Shared here: the status display of Start and the mode "Enable" buttons
// (colours on the Button role of every colour group), the Start, Stop and
// position-mode slots, the swing demonstration (a repeating timer, 250 ms),
// the single-shot set-position timer (500 ms) that clicks Set Position
// after a slider drag has rested, and the range-changed slots of the two
// target sliders. Both intervals can be shortened for tests.
//
// Checked states that follow the drive's status send nothing: the slots
// run on clicks only, and the enable and lock wiring goes through toggled.
//
// Esc: Stop keeps its window-wide button shortcut, so a panel on its own
// stops its drive wherever the focus is. Where several such buttons are
// enabled in one window Qt finds the shortcut ambiguous and clicks none of
// them; so while the focus is inside a set-up panel, the panel claims Esc
// itself and clicks its own Stop.
#include "app/panel/torkpanel.h"
#include "core/torkmessage.h"
#include "panels/drive/drivesetupform.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <initializer_list>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class TorkContentDriveSetupBase : public TorkPanel
{
    Q_OBJECT

public:
    static constexpr int SwingIntervalMs = 250;
    static constexpr int SetPositionDelayMs = 500;
    static constexpr int SwingPeriod = 160;

    // context: the translation context of the panel's form.
    explicit TorkContentDriveSetupBase(const char *context, QWidget *parent = nullptr);
    // Saves the panel.
    ~TorkContentDriveSetupBase() override;

    int lastStatus() const { return m_lastStatus; }
    int swingPhase() const { return m_swingPhase; }
    void setSwingPhase(int phase) { m_swingPhase = phase; }
    QTimer *swingTimer() const { return m_swingTimer; }
    QTimer *setPositionTimer() const { return m_setPositionTimer; }
    // For tests: shorter timer intervals (milliseconds).
    void setSwingIntervalMs(int ms) { m_swingIntervalMs = ms; }
    void setSetPositionDelayMs(int ms) { m_setPositionDelayMs = ms; }

    // The swing's velocity at a phase (0 to 159): 1500 x sin(phase / 80 x pi),
    // truncated toward zero.
    static int swingVelocity(int phase);
    // The colour of the Button role (active group) of the button.
    static QColor buttonColour(const QPushButton *button);

    // The status display of Start and the mode buttons.
    void showDriveStatus(int status);

public slots:
    void on_pushButtonStart_clicked(bool checked);
    void on_pushButtonStop_clicked();
    void on_pushButtonSwing_clicked(bool checked);
    void on_horizontalSliderTargetPosition_rangeChanged(int min, int max);
    void on_horizontalSliderTargetPosition_sliderMoved(int value);
    void on_horizontalSliderTargetVelocity_rangeChanged(int min, int max);
    void on_pushButtonPositionModeStart_clicked(bool checked);
    void on_pushButtonPositionModeStop_clicked();
    void updateSwing();

protected:
    // The widgets both panels have (drivesetupform.h builds them).
    using Form = DriveSetupForm::SetupWidgets;
    // What differs between the two panels' status displays.
    struct Variant {
        QString idleStartText;
        bool disableModesInErrorBand = true;
    };

    // Called by the derived constructor once its form stands, in the order
    // of construction: the set-position timer; then (the derived panel's
    // enable wiring between) startStatusDisplay: lastStatus -1, the
    // display at 0, the swing timer.
    void createSetPositionTimer(const Form &form);
    void startStatusDisplay(const Variant &variant);

    // "enables": target enabled exactly while the source is checked;
    // "locks": the opposite. Every enabled target starts disabled.
    static void enables(QPushButton *source, QWidget *target);
    static void locks(QPushButton *source, QWidget *target);
    static void setButtonColour(QPushButton *button, const QColor &colour);
    // The wiring both panels share: Start enables Stop and the two mode
    // buttons and locks the ID box; each mode's Enable enables its Stop and
    // set buttons (and Swing); Swing locks the target velocity.
    void wireSharedControls();

    // Pushes each property (propertyEdited) in the order given.
    void pushProperties(std::initializer_list<QLatin1String> names);
    // The bindings both panels share, in the order the module is asked for
    // the values (a range before its target keeps the slider from clamping):
    // the target velocity (edit, slider, label) and the velocity tab's
    // ramps; the target position (edit, slider, label, 3 decimals), the
    // position velocity and the position tab's ramps.
    void bindVelocityControls(QLineEdit *acceleration, QLineEdit *deceleration);
    void bindPositionControls(QLineEdit *velocity, QLineEdit *acceleration, QLineEdit *deceleration);
    void sendProfileMode(int mode);

    // The messages both panels handle alike: status, actual velocity and
    // position, info text on Start. True when the message was one of them.
    bool processDriveMessage(const TorkMessage &msg);
    // The "name=value" payload of a TM_GETPROPERTY / TM_SETPROPERTY message
    // (without '=', all of it is the name); both empty for any other type.
    struct PropertyText {
        QString name;
        QString value;
    };
    static PropertyText propertyText(const TorkMessage &msg);
    // The range properties of the two target sliders; true when name is one.
    bool applyRangeProperty(const QString &name, const QString &value);

    // The text in the form's translation context.
    QString t(const char *source) const;

    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    Form f;

private:
    bool escapeStopsHere(const QKeyEvent *event) const;

    const char *m_context;
    Variant m_variant;
    int m_lastStatus = -1;
    int m_swingPhase = 0;
    int m_swingIntervalMs = SwingIntervalMs;
    int m_setPositionDelayMs = SetPositionDelayMs;
    QPointer<QTimer> m_swingTimer;
    QPointer<QTimer> m_setPositionTimer;
};
