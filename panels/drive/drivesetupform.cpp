/*
 * Builds the widgets and layouts that drive set-up panels have in common, from single labels and
 * edits up to whole test tabs. The small factories give each widget its object name; the larger
 * functions combine them and store the widgets a panel works with later in the caller's
 * SetupWidgets. Captions are passed as untranslated source texts together with a translation
 * context, except where a parameter is a QString. Signals are not connected here, so the panel
 * does that once the pointers are filled in.
 */
#include "panels/drive/drivesetupform.h"

#include "models/torkidwidget.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace DriveSetupForm {

// Free functions have no tr(), so the caller names the context its texts are filed under. Without
// a matching translation the source text itself comes back.
QString text(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source);
}

// The layout has no parent yet: the caller must install it on a widget or add it to another
// layout, which then owns it. A negative spacing keeps the style's own, while 0 really means no
// gap.
QGridLayout *grid(const char *name, int spacing)
{
    auto *layout = new QGridLayout();
    layout->setObjectName(QLatin1String(name));
    if (spacing >= 0)
        layout->setSpacing(spacing);
    return layout;
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QLineEdit *lineEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // Room for a signed five-digit value, so that a narrow panel does not
    // cut numbers; position edits ask for more (widenForPosition).
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-20000")) + 12);
    return edit;
}

// The sample is the longest text of the position range, -2048 to 2048 with three decimals. It
// replaces the narrower minimum set by lineEdit.
void widenForPosition(QLineEdit *edit)
{
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-2048.000")) + 12);
}

QLineEdit *displayEdit(QWidget *parent, const char *name)
{
    QLineEdit *edit = lineEdit(parent, name);
    edit->setEnabled(false);
    // Read-only still holds if the edit is enabled later: its text can then be selected but not
    // typed over.
    edit->setReadOnly(true);
    return edit;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, bool checkable)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(checkable);
    return b;
}

QSlider *slider(QWidget *parent, const char *name, int min, int max, int singleStep, int pageStep,
                QSlider::TickPosition ticks, int tickInterval)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(min, max);
    s->setSingleStep(singleStep);
    s->setPageStep(pageStep);
    s->setTickPosition(ticks);
    s->setTickInterval(tickInterval);
    return s;
}

TorkIdWidget *idWidget(QWidget *parent)
{
    auto *box = new TorkIdWidget(parent);
    box->setObjectName(QStringLiteral("comboBoxId"));
    box->setEditable(true);
    box->setMaxCount(127);
    box->setMaxVisibleItems(32);
    box->setMinimumContentsLength(3);
    // Measured from a sample entry in the widget's current font, so the minimum follows the font
    // size.
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0 (Scan)")) + 40);
    return box;
}

// setValidator does not take ownership, so the edit is made the validator's parent and deletes it.
// The range restricts typing only: a value set by setText is not checked.
void intValidator(QLineEdit *edit, int bottom, int top)
{
    edit->setValidator(new QIntValidator(bottom, top, edit));
}

// The decimal sign it accepts follows the validator's locale and need not be a point, which
// matters to code that parses the text.
void doubleValidator(QLineEdit *edit, double bottom, double top, int decimals)
{
    edit->setValidator(new QDoubleValidator(bottom, top, decimals, edit));
}

namespace {

// Creates the group and its contents but no layout, so that the grid and the stacked form can
// share it. The two captions come back through the reference parameters because only the layout
// step needs them; the returned struct holds the widgets that callers keep. The "#" texts stand
// until a caller sets a value.
ActualValues actualValueWidgets(QWidget *parent, const char *context, QLabel *&positionCaption,
                                QLabel *&velocityCaption)
{
    ActualValues a;
    a.group = new QGroupBox(text(context, "Actual Values"), parent);
    a.group->setObjectName(QStringLiteral("groupBoxActual"));
    positionCaption = label(a.group, "labelActualPosition", text(context, "Actual Position"));
    positionCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    a.positionValue = label(a.group, "labelActualPositionValue", QStringLiteral("###.###"));
    a.positionValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    velocityCaption = label(a.group, "labelActualVelocity", text(context, "Actual Velocity"));
    velocityCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    a.velocityValue = label(a.group, "labelActualVelocityValue", QStringLiteral("#####"));
    a.velocityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A slider holds its value within its range: a position of 2500 would show at 2048, so only
    // the label beside it can show the full number. Both sliders are disabled because they display
    // and must not be dragged.
    a.position = slider(a.group, "horizontalSliderActualPosition", -2048, 2048, 10, 50, QSlider::TicksBelow, 100);
    a.position->setEnabled(false);
    a.velocity = slider(a.group, "horizontalSliderActualVelocity", -2000, 2000, 100, 500, QSlider::TicksBelow, 500);
    a.velocity->setEnabled(false);
    velocityCaption->setBuddy(a.velocity);
    return a;
}

} // namespace

ActualValues actualValuesGrid(QWidget *parent, const char *context)
{
    QLabel *positionCaption = nullptr;
    QLabel *velocityCaption = nullptr;
    ActualValues a = actualValueWidgets(parent, context, positionCaption, velocityCaption);
    QGridLayout *layout = grid("gridLayout_15");
    layout->setHorizontalSpacing(18);
    a.group->setLayout(layout);
    // Position takes columns 0 and 1, velocity 2 and 3, and each slider spans its pair, so it lies
    // under its own caption and value.
    layout->addWidget(positionCaption, 0, 0);
    layout->addWidget(a.positionValue, 0, 1);
    layout->addWidget(velocityCaption, 0, 2);
    layout->addWidget(a.velocityValue, 0, 3);
    layout->addWidget(a.position, 2, 0, 1, 2);
    layout->addWidget(a.velocity, 2, 2, 1, 2);
    return a;
}

ActualValues actualValuesStacked(QWidget *parent, const char *context)
{
    QLabel *positionCaption = nullptr;
    QLabel *velocityCaption = nullptr;
    ActualValues a = actualValueWidgets(parent, context, positionCaption, velocityCaption);
    // Tick marks below without an interval: Qt draws one per page step.
    a.position->setTickInterval(0);
    // Passing the group to the constructor installs the layout at once; the rows are added top
    // down, each caption row directly before its slider.
    auto *layout = new QVBoxLayout(a.group);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *positionRow = new QHBoxLayout();
    positionRow->setObjectName(QStringLiteral("horizontalLayout_6"));
    positionRow->addWidget(positionCaption);
    positionRow->addWidget(a.positionValue);
    layout->addLayout(positionRow);
    layout->addWidget(a.position);
    auto *velocityRow = new QHBoxLayout();
    velocityRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    velocityRow->addWidget(velocityCaption);
    velocityRow->addWidget(a.velocityValue);
    layout->addLayout(velocityRow);
    layout->addWidget(a.velocity);
    return a;
}

QGridLayout *setupPanelGrid(QWidget *panel, const char *context, int width, int height)
{
    // The translation context doubles as the panel's object name, so changing it affects both the
    // lookup of texts and anything that finds the panel by name.
    panel->setObjectName(QLatin1String(context));
    panel->resize(width, height);
    panel->setWindowTitle(text(context, "TorkContentDriveHmzSetup"));
    QGridLayout *outer = grid("gridLayout");
    panel->setLayout(outer);
    return outer;
}

// startText is translated here and must be passed as source text. Start is checkable and stays
// down until it is switched off, while Stop is a plain push button.
void driveControls(SetupWidgets &w, QWidget *parent, const char *context, const char *startText)
{
    w.id = idWidget(parent);
    w.start = button(parent, "pushButtonStart", text(context, startText), true);
    w.stop = button(parent, "pushButtonStop", text(context, "Stop"));
    // Window-wide, so that a panel on its own stops its drive wherever the
    // focus is; inside the panel, the panel takes Esc itself (base class).
    w.stop->setShortcut(QKeySequence(Qt::Key_Escape));
}

QGroupBox *setupActualValues(SetupWidgets &w, QWidget *parent, const char *context)
{
    // Only the four widgets that show values are kept in w. The returned group is their parent,
    // and the caller still has to place it in a layout.
    const ActualValues actual = actualValuesGrid(parent, context);
    w.actualPosition = actual.position;
    w.actualVelocity = actual.velocity;
    w.actualPositionValue = actual.positionValue;
    w.actualVelocityValue = actual.velocityValue;
    return actual.group;
}

// Each field fills two neighbouring cells: one at row 1, column 2 puts its caption in column 2 and
// its edit in column 3. The new edit is written through field.edit, which must therefore point to
// a valid pointer variable.
void addFields(QGridLayout *grid, QWidget *parent, const char *context, std::initializer_list<Field> fields)
{
    for (const Field &field : fields) {
        grid->addWidget(label(parent, field.labelName, text(context, field.caption)), field.row, field.column);
        *field.edit = lineEdit(parent, field.editName);
        // Equal or reversed bounds, such as 0 and 0, mean that the edit gets no integer validator.
        if (field.bottom < field.top)
            intValidator(*field.edit, field.bottom, field.top);
        grid->addWidget(*field.edit, field.row, field.column + 1);
    }
}

TestTab testTab(const char *tabName, const char *layoutName, const QString &title, const char *groupName)
{
    TestTab t;
    // Created without a parent, so whoever receives the tab must give it one, as adding it to a
    // tab widget does. Unlike most captions here, title arrives already translated.
    t.tab = new QWidget();
    t.tab->setObjectName(QLatin1String(tabName));
    auto *layout = new QVBoxLayout(t.tab);
    layout->setObjectName(QLatin1String(layoutName));
    t.group = new QGroupBox(title, t.tab);
    t.group->setObjectName(QLatin1String(groupName));
    layout->addWidget(t.group);
    // The stretch takes up spare height, so the group stays at the top of a tall tab instead of
    // growing.
    layout->addStretch(1);
    return t;
}

namespace {

// The grid of a test form, first in the group's layout: the two edit
// columns take the room.
QGridLayout *testGrid(QVBoxLayout *layout, const char *gridName)
{
    QGridLayout *g = grid(gridName, 12);
    // addFields puts captions in columns 0 and 2, so the edits in 1 and 3 are the ones that widen
    // with the panel.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    layout->addLayout(g);
    return g;
}

// The target slider's caption and value in a row of the group's layout.
struct TargetRow {
    QLabel *caption = nullptr;
    QLabel *value = nullptr;
};
// Adds the row to the layout itself, so it must be called before the slider is added for the text
// to stand above it. Both labels are returned: the value for later updates, the caption so that it
// can be given a buddy.
TargetRow targetRow(QVBoxLayout *layout, QWidget *group, const char *rowName, const char *captionName,
                    const QString &caption, const char *valueName, const QString &placeholder)
{
    auto *row = new QHBoxLayout();
    row->setObjectName(QLatin1String(rowName));
    TargetRow r;
    r.caption = label(group, captionName, caption);
    row->addWidget(r.caption);
    r.value = label(group, valueName, placeholder);
    r.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(r.value);
    layout->addLayout(row);
    return r;
}

} // namespace

// Fills the velocity members of w and returns a tab without a parent. Widgets are created in
// reading order, which is also Qt's default tab order, so moving a block changes how the Tab key
// travels.
QWidget *velocityTab(SetupWidgets &w, const char *context, const char *title, std::initializer_list<Field> fields)
{
    const TestTab t = testTab("tabVel", "verticalLayout_4", text(context, title), "groupBoxTestVelocity");
    QGroupBox *group = t.group;
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setObjectName(QStringLiteral("verticalLayout_5"));
    QGridLayout *g = testGrid(groupLayout, "gridLayout_14");
    w.velocityStart = button(group, "pushButtonVelocityModeStart", text(context, "Enable"), true);
    w.velocityStart->setMinimumWidth(92);
    w.velocityStart->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    g->addWidget(w.velocityStart, 0, 0, 1, 2);
    w.swing = button(group, "pushButtonSwing", text(context, "Swing / Demo"), true);
    g->addWidget(w.swing, 0, 2);
    w.velocityStop = button(group, "pushButtonVelocityModeStop", text(context, "Stop"));
    g->addWidget(w.velocityStop, 0, 3);
    addFields(g, group, context, fields);
    // The button always takes row 3, columns 2 and 3, so the caller's fields must leave those
    // cells free.
    w.targetVelSet = button(group, "pushButtonTargetVelSet", text(context, "Set New Velocity Parameters"));
    g->addWidget(w.targetVelSet, 3, 2, 1, 2);

    const TargetRow row =
        targetRow(groupLayout, group, "horizontalLayout", "labelTargetVelocity", text(context, "Set Target Velocity"),
                  "labelTargetVelocityValue", QStringLiteral("#####"));
    w.targetVelocityValue = row.value;
    // The range matches the actual velocity slider, so equal values put both handles at the same
    // relative place.
    w.targetVelocity =
        slider(group, "horizontalSliderTargetVelocity", -2000, 2000, 100, 500, QSlider::TicksBothSides, 500);
    row.caption->setBuddy(w.targetVelocity);
    groupLayout->addWidget(w.targetVelocity);
    return t.tab;
}

QWidget *positionTab(SetupWidgets &w, const char *context, const PositionTab &texts,
                     std::initializer_list<Field> fields)
{
    const TestTab t = testTab("tabPos", "verticalLayout_6", text(context, texts.title), "groupBoxTestPosition");
    QGroupBox *group = t.group;
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setObjectName(QStringLiteral("verticalLayout_7"));
    QGridLayout *g = testGrid(groupLayout, "gridLayout_6");
    // With Halt the buttons move to row 1 and row 0 is left to the caller's fields; Enable spans
    // columns 0 and 1, Halt takes 2 and Stop 3. Without it they are in row 0 and Stop spans
    // columns 2 and 3.
    const int row = texts.withHalt ? 1 : 0;
    w.positionStart = button(group, "pushButtonPositionModeStart", text(context, "Enable"), true);
    g->addWidget(w.positionStart, row, 0, 1, 2);
    // Without Halt, w.halt is not written and keeps its earlier value, so code shared by both
    // forms must check it before use.
    if (texts.withHalt) {
        w.halt = button(group, "pushButtonHalt", text(context, "Halt"), true);
        g->addWidget(w.halt, row, 2);
    }
    w.positionStop = button(group, "pushButtonPositionModeStop", text(context, "Stop"));
    g->addWidget(w.positionStop, row, texts.withHalt ? 3 : 2, 1, texts.withHalt ? 1 : 2);
    addFields(g, group, context, fields);
    // fields must contain an entry whose edit is &w.targetPos, since addFields is what creates
    // that edit; these lines therefore have to follow it. The decimal validator takes the place of
    // an integer one set from the field's bounds.
    widenForPosition(w.targetPos);
    doubleValidator(w.targetPos, -2048, 2048, 3);
    w.setPos = button(group, "pushButtonSetPos", text(context, texts.setText));
    // The row comes from the caller, who must keep its columns 2 and 3 free of fields.
    g->addWidget(w.setPos, texts.setRow, 2, 1, 2);

    const TargetRow value =
        targetRow(groupLayout, group, "horizontalLayout_2", "labelSetTargetPosition",
                  text(context, texts.sliderCaption), "labelActualSetPosValue", QStringLiteral("###.###"));
    w.targetPositionValue = value.value;
    // The slider covers the same range as the target edit but moves in whole numbers, so a typed
    // 12.345 has no exact slider position.
    w.targetPosition =
        slider(group, "horizontalSliderTargetPosition", -2048, 2048, 10, 50, QSlider::TicksBothSides, 50);
    groupLayout->addWidget(w.targetPosition);
    return t.tab;
}

} // namespace DriveSetupForm
