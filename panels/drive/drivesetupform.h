#pragma once
// Small builders for the drive set-up and status forms, which are laid out
// in code: each widget gets its object name, its text translated in the
// form's own context, and the settings its table gives. The "Actual Values"
// group is the same on the set-up panels and the status page; the drive
// row's controls and the velocity and position test tabs are the same on
// the CANopen and the T9 set-up panels but for their fields and texts.
#include <QSlider>
#include <QString>

#include <initializer_list>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TorkIdWidget;

namespace DriveSetupForm {

// The text in the translation context of the form.
QString text(const char *context, const char *source);

QGridLayout *grid(const char *name, int spacing = -1);
QLabel *label(QWidget *parent, const char *name, const QString &text);
QLineEdit *lineEdit(QWidget *parent, const char *name);
// Room for a position with three decimals.
void widenForPosition(QLineEdit *edit);
// A line edit that only shows: disabled and read-only.
QLineEdit *displayEdit(QWidget *parent, const char *name);
QPushButton *button(QWidget *parent, const char *name, const QString &text, bool checkable = false);
QSlider *slider(QWidget *parent, const char *name, int min, int max, int singleStep, int pageStep,
                QSlider::TickPosition ticks, int tickInterval = 0);
// The node-ID box "comboBoxId": editable, at most 127 items, 32 visible,
// minimum contents length 3, and wide enough to show "0 (Scan)".
TorkIdWidget *idWidget(QWidget *parent);
// Integer validator from bottom to top on the line edit.
void intValidator(QLineEdit *edit, int bottom, int top);
// Double validator with the decimals on the line edit.
void doubleValidator(QLineEdit *edit, double bottom, double top, int decimals);

// The "Actual Values" group box: position and velocity, each a caption, a
// value label and a disabled slider. In the grid form (set-up panels) the
// four labels share the first row above the sliders; in the stacked form
// (status page) each value sits above its own slider.
struct ActualValues {
    QGroupBox *group = nullptr;
    QLabel *positionValue = nullptr;
    QLabel *velocityValue = nullptr;
    QSlider *position = nullptr;
    QSlider *velocity = nullptr;
};
ActualValues actualValuesGrid(QWidget *parent, const char *context);
ActualValues actualValuesStacked(QWidget *parent, const char *context);

// The widgets both set-up panels have; halt and homingStart only the
// CANopen one. The builders below fill them in.
struct SetupWidgets {
    QComboBox *id = nullptr;
    QPushButton *start = nullptr;
    QPushButton *stop = nullptr;
    QPushButton *velocityStart = nullptr;
    QPushButton *velocityStop = nullptr;
    QPushButton *swing = nullptr;
    QPushButton *targetVelSet = nullptr;
    QPushButton *positionStart = nullptr;
    QPushButton *positionStop = nullptr;
    QPushButton *setPos = nullptr;
    QPushButton *halt = nullptr;
    QPushButton *homingStart = nullptr;
    QSlider *targetVelocity = nullptr;
    QSlider *targetPosition = nullptr;
    QSlider *actualVelocity = nullptr;
    QSlider *actualPosition = nullptr;
    QLineEdit *targetVel = nullptr;
    QLineEdit *targetPos = nullptr;
    QLabel *targetVelocityValue = nullptr;
    QLabel *targetPositionValue = nullptr;
    QLabel *actualPositionValue = nullptr;
    QLabel *actualVelocityValue = nullptr;
};

// Names, sizes and titles a set-up panel (window title
// "TorkContentDriveHmzSetup") and gives it its outer grid "gridLayout".
QGridLayout *setupPanelGrid(QWidget *panel, const char *context, int width, int height);
// The drive row's controls: the node-ID box, Start (checkable, startText)
// and Stop with its Esc shortcut. The panel places them.
void driveControls(SetupWidgets &w, QWidget *parent, const char *context, const char *startText);
// The "Actual Values" group in its grid form, its widgets taken into w.
QGroupBox *setupActualValues(SetupWidgets &w, QWidget *parent, const char *context);

// A caption and its line edit in neighbouring cells of a form's grid: the
// label at (row, column), the edit right of it; *edit receives the edit.
// With bottom below top the edit takes whole numbers in that range only.
struct Field {
    const char *labelName;
    const char *caption; // source text in the form's context
    const char *editName;
    int row;
    int column;
    QLineEdit **edit;
    int bottom = 0;
    int top = 0;
};
// Made in the order given, which is the order of the focus chain.
void addFields(QGridLayout *grid, QWidget *parent, const char *context, std::initializer_list<Field> fields);

// A test tab: the tab with its vertical layout holding one group box above
// a stretch. The group gets its layout from the caller.
struct TestTab {
    QWidget *tab = nullptr;
    QGroupBox *group = nullptr;
};
TestTab testTab(const char *tabName, const char *layoutName, const QString &title, const char *groupName);

// The velocity test tab "tabVel": Enable, Swing / Demo and Stop in the
// first row, the fields, "Set New Velocity Parameters" in row 3, and the
// target velocity slider under its caption and value.
QWidget *velocityTab(SetupWidgets &w, const char *context, const char *title, std::initializer_list<Field> fields);

// What the position test tabs differ in. With Halt, Enable, Halt and Stop
// share row 1; without, Enable and Stop row 0.
struct PositionTab {
    const char *title;
    bool withHalt;
    const char *setText;
    int setRow;
    const char *sliderCaption;
};
// The position test tab "tabPos": the mode buttons, the fields (one of
// them w.targetPos, widened for a position from -2048 to 2048 with three
// decimals), the set button, and the target position slider under its
// caption and value.
QWidget *positionTab(SetupWidgets &w, const char *context, const PositionTab &texts,
                     std::initializer_list<Field> fields);

} // namespace DriveSetupForm
