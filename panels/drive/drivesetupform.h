#pragma once
// Small builders for the drive set-up and status forms, which are laid out
// in code: each widget gets its object name, its text translated in the
// form's own context, and the settings its table gives. The "Actual Values"
// group is the same on the set-up panels and the status page.
#include <QSlider>
#include <QString>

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

} // namespace DriveSetupForm
