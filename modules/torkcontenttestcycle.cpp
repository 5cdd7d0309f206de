/*
 * Edits the parameters of a test run, starts and stops it and shows its statistics. setupContent()
 * asks the module for each property, and processIn() puts the answers into the fields;
 * saveToProject() sends the fields back, and a start calls it first. The Start button's check mark
 * stands for a run in progress: its toggled signal locks and frees the other controls, whether a
 * click or a reported status set it. Start and stop requests are sent from the click slots alone,
 * so showing a status cannot cause one.
 */
#include "modules/torkcontenttestcycle.h"

#include "core/runtimestatus.h"
#include "modules/testcyclekeys.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace {
using namespace TestCycleKeys;
const QString kUseProfile = UseProfileParameters;
const QString kCheckTargetReached = CheckTargetReached;

// One label and its edit field. The label text is only marked for translation here and goes
// through tr() in setupForm(), when a translator can be in place. The context given in the macro
// must be the class name, or tr() does not find the translation.
struct FieldRow {
    const char *labelName;
    const char *labelText;
    const char *editName;
    // The property: a key of the two points, and the point's number.
    QLatin1String key;
    int number;
};

// Grid rows of the parameter group: (left, right) pairs.
const FieldRow kTopRows[][2] = {
    {{"labelPos1", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Position 1"), "lineEditPos1", Position, 1},
     {"labelPos2", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Position 2"), "lineEditPos2", Position, 2}},
    {{"labelCycle1", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Cycle Time 1 [ms]"), "lineEditCycle1", CycleTime, 1},
     {"labelCycle2", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Cycle Time 2 [ms]"), "lineEditCycle2", CycleTime, 2}},
};
// Kept apart from kTopRows because the profile check box enables and disables these rows together.
const FieldRow kProfileRows[][2] = {
    {{"labelVelocity1", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Velocity 1"), "lineEditVelocity1", Velocity, 1},
     {"labelVelocity2", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Velocity 2"), "lineEditVelocity2", Velocity, 2}},
    {{"labelAcceleration1", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Acceleration 1"), "lineEditAcceleration1",
      Acceleration, 1},
     {"labelAcceleration2", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Acceleration 2"), "lineEditAcceleration2",
      Acceleration, 2}},
    {{"labelDeceleration1", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Deceleration 1"), "lineEditDeceleration1",
      Deceleration, 1},
     {"labelDeceleration2", QT_TRANSLATE_NOOP("TorkContentTestCycle", "Deceleration 2"), "lineEditDeceleration2",
      Deceleration, 2}},
};

// The order in which the parameters are asked for and sent, for point 1
// and then point 2.
const QLatin1String kPropertyOrder[] = {Position, Velocity, Acceleration, Deceleration, CycleTime};

const QColor kGreen(QStringLiteral("#5EBE37"));
const QColor kYellow(QStringLiteral("#FEE600"));
const QColor kRed(QStringLiteral("#FF6052"));
} // namespace

TorkContentTestCycle::TorkContentTestCycle(QWidget *parent) : TorkPanel(parent)
{
    setupForm();
    // Start begins unchecked, so no toggled signal has called setRunning() yet; Stop is disabled
    // by hand.
    m_stop->setEnabled(false);
    connect(m_start, &QPushButton::toggled, this, &TorkContentTestCycle::setRunning);
    connect(m_profile, &QCheckBox::toggled, this, &TorkContentTestCycle::setProfileFieldsEnabled);
    // Once each way, so that the profile fields start disabled.
    m_profile->setChecked(true);
    m_profile->setChecked(false);
}

TorkContentTestCycle::~TorkContentTestCycle()
{
    // Done here because the edits are still alive: the base class's destructor can no longer use
    // this class's members or overrides.
    savePanel();
}

void TorkContentTestCycle::setupForm()
{
    setObjectName(QStringLiteral("TorkContentTestCycle"));
    setWindowTitle(tr("TorkContentTestCycle"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayoutStartStop"));
    m_start = new QPushButton(tr("Start Test Cycle"), this);
    m_start->setObjectName(QStringLiteral("pushButtonStart"));
    m_start->setCheckable(true);
    m_homing = new QPushButton(tr("Homing (set Pos = 0)"), this);
    m_homing->setObjectName(QStringLiteral("pushButtonHoming"));
    m_stop = new QPushButton(tr("Stop at Position 2"), this);
    m_stop->setObjectName(QStringLiteral("pushButtonStop"));
    buttons->addWidget(m_start);
    buttons->addWidget(m_homing);
    buttons->addWidget(m_stop);
    outer->addLayout(buttons);

    m_parameters = new QGroupBox(tr("Test Cycle Parameters"), this);
    m_parameters->setObjectName(QStringLiteral("groupBoxCycleParameters"));
    auto *grid = new QGridLayout(m_parameters);
    grid->setObjectName(QStringLiteral("gridLayoutCycleParameters"));
    grid->setHorizontalSpacing(12);
    auto *labelCycle = new QLabel(tr("Cycle Parameters"), m_parameters);
    labelCycle->setObjectName(QStringLiteral("labelCycle"));
    grid->addWidget(labelCycle, 0, 0, 1, 4);

    QHash<QString, QLineEdit *> edits;
    // Side 0 fills columns 0 and 1, side 1 columns 2 and 3. Profile rows are also collected for
    // setProfileFieldsEnabled().
    auto addRow = [&](const FieldRow(&row)[2], int gridRow, bool profile) {
        for (int side = 0; side < 2; ++side) {
            auto *label = new QLabel(tr(row[side].labelText), m_parameters);
            label->setObjectName(QString::fromLatin1(row[side].labelName));
            auto *edit = new QLineEdit(m_parameters);
            edit->setObjectName(QString::fromLatin1(row[side].editName));
            grid->addWidget(label, gridRow, side * 2);
            grid->addWidget(edit, gridRow, side * 2 + 1);
            edits.insert(point(row[side].key, row[side].number), edit);
            if (profile)
                m_profileWidgets << label << edit;
        }
    };
    // Row 0 holds the heading. The top rows take 1 and 2, the check boxes 3 and 4, the profile
    // rows 5 to 7.
    int gridRow = 1;
    for (const auto &row : kTopRows)
        addRow(row, gridRow++, false);
    m_targetReached = new QCheckBox(tr("Check for \"Target Reached\" before new cycle"), m_parameters);
    m_targetReached->setObjectName(QStringLiteral("checkBoxTargetReached"));
    grid->addWidget(m_targetReached, gridRow++, 0, 1, 4);
    m_profile = new QCheckBox(tr("Set Additional Profile Parameters"), m_parameters);
    m_profile->setObjectName(QStringLiteral("checkBoxSetOptionalParameters"));
    grid->addWidget(m_profile, gridRow++, 0, 1, 4);
    for (const auto &row : kProfileRows)
        addRow(row, gridRow++, true);
    // Gives Position1, Velocity1 and so on to CycleTime1, then the same for point 2. Each key of
    // kPropertyOrder needs a row in the tables above: without one, value() gives a null pointer,
    // and saveToProject() uses the pointer unchecked.
    for (int number = 1; number <= 2; ++number) {
        for (const QLatin1String key : kPropertyOrder)
            m_edits.append({point(key, number), edits.value(point(key, number))});
    }
    outer->addWidget(m_parameters);

    auto *stats = new QGroupBox(tr("Test Statistics"), this);
    stats->setObjectName(QStringLiteral("groupBoxStats"));
    auto *statsLayout = new QVBoxLayout(stats);
    statsLayout->setObjectName(QStringLiteral("verticalLayoutStats"));
    m_statistics = new QPlainTextEdit(stats);
    m_statistics->setObjectName(QStringLiteral("plainTextEditStatistics"));
    m_statistics->setReadOnly(true);
    m_statistics->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab stops as wide as the widest short column title, so that the
    // counters line up under their titles.
    const QFontMetrics metrics = m_statistics->fontMetrics();
    // Room for the time stamp, the titles and a few drives.
    m_statistics->setMinimumHeight(metrics.lineSpacing() * 8);
    m_statistics->setTabStopDistance(metrics.horizontalAdvance(tr("# Positions") + QStringLiteral("  ")));
    statsLayout->addWidget(m_statistics);
    outer->addWidget(stats, 1);

    // Connects the click slots by object name, so a button and its slot can only be renamed
    // together.
    QMetaObject::connectSlotsByName(this);
}

bool TorkContentTestCycle::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    // The answers come in one by one, and applyProperty() places them by name, so their order does
    // not matter.
    for (const auto &field : qAsConst(m_edits))
        sendRequest(TM_GETPROPERTY, field.first);
    sendRequest(TM_GETPROPERTY, kUseProfile);
    sendRequest(TM_GETPROPERTY, kCheckTargetReached);
    return ok;
}

// Sends each field as name and value, such as "Position1=12.5". The text goes out as typed; the
// worker reads what is no number as 0.
QString TorkContentTestCycle::saveToProject()
{
    for (const auto &field : qAsConst(m_edits))
        sendRequest(TM_SETPROPERTY, field.first + QLatin1Char('=') + field.second->text());
    sendRequest(TM_SETPROPERTY, kUseProfile + (m_profile->isChecked() ? QLatin1String("=1") : QLatin1String("=0")));
    sendRequest(TM_SETPROPERTY,
                kCheckTargetReached + (m_targetReached->isChecked() ? QLatin1String("=1") : QLatin1String("=0")));
    return QString();
}

void TorkContentTestCycle::processIn(TorkMessage msg)
{
    if (msg.status != TS_INFO && msg.status != TS_ANSWER)
        return;
    switch (msg.type) {
    case TM_STATUS:
        showStatus(msg.data.toInt());
        break;
    case TM_LOGTEXT:
        showStatistics(msg.text());
        break;
    case TM_INFOTEXT: {
        const QString text = msg.text();
        if (!text.isEmpty())
            m_start->setText(text);
        break;
    }
    case TM_GETPROPERTY:
        if (msg.status == TS_ANSWER) {
            const QString text = msg.text();
            const int eq = text.indexOf(QLatin1Char('='));
            // A name is required, a value is not: "Position1=" empties the field, while "=5" or a
            // text without "=" is passed over.
            if (eq > 0)
                applyProperty(text.left(eq), text.mid(eq + 1));
        }
        break;
    default:
        break;
    }
}

void TorkContentTestCycle::applyProperty(const QString &name, const QString &value)
{
    if (name == kUseProfile) {
        // Read as the worker reads it: any whole number above 0 is on. A change also sets the
        // profile fields through the toggled signal.
        m_profile->setChecked(value.trimmed().toInt() > 0);
        return;
    }
    if (name == kCheckTargetReached) {
        m_targetReached->setChecked(value.trimmed().toInt() > 0);
        return;
    }
    for (const auto &field : qAsConst(m_edits)) {
        if (field.first == name) {
            field.second->setText(value);
            return;
        }
    }
}

void TorkContentTestCycle::on_pushButtonStart_clicked(bool checked)
{
    if (checked) {
        // The values go first, so that they are sent ahead of the start request that uses them.
        saveToProject();
        sendRequest(TM_DRIVE_START);
    } else {
        sendRequest(TM_DRIVE_STOP);
    }
}

void TorkContentTestCycle::on_pushButtonHoming_clicked()
{
    sendRequest(TM_DRIVE_START_HOMING);
}

void TorkContentTestCycle::on_pushButtonStop_clicked()
{
    // The Start button stays checked: a test run still goes on to position 2, and the idle status
    // unchecks the button.
    sendRequest(TM_DRIVE_STOP);
}

// Disabling the group box covers everything in it. When it is enabled again, profile fields that
// the check box had disabled stay disabled, since Qt keeps a widget's own setting apart from its
// parent's.
void TorkContentTestCycle::setRunning(bool running)
{
    m_stop->setEnabled(running);
    m_homing->setEnabled(!running);
    m_parameters->setEnabled(!running);
}

void TorkContentTestCycle::setProfileFieldsEnabled(bool enabled)
{
    for (QWidget *w : qAsConst(m_profileWidgets))
        w->setEnabled(enabled);
}

void TorkContentTestCycle::showStatus(int status)
{
    // The flag lets the first status through whatever its value. Passing over repeats also keeps
    // an info text on the Start button, such as "No drives found", from being replaced at a second
    // idle status.
    if (m_hasShownStatus && status == m_shownStatus)
        return;
    m_hasShownStatus = true;
    m_shownStatus = status;

    QColor colour;
    QString stopText;
    // The bounds rise, so each test needs only the upper one. Busy + 1 fails the test against Busy
    // and gets yellow with "Cancel Homing"; Busy + 2, a stop under way, gets yellow with plain
    // "Stop".
    if (status == RuntimeStatus::Idle) {
        colour = QColor(Qt::lightGray);
        stopText = tr("Stop");
    } else if (status < RuntimeStatus::Busy) {
        colour = kGreen;
        stopText = status == 1 ? tr("Stop at Position 2") : status == 2 ? tr("Stop Homing") : tr("Stop");
    } else if (status < RuntimeStatus::Error) {
        colour = kYellow;
        stopText = status == RuntimeStatus::Busy ? tr("Cancel Test Cycle")
            : status == RuntimeStatus::Busy + 1  ? tr("Cancel Homing")
                                                 : tr("Stop");
    } else {
        // No stop text is set here, so the stop button keeps the one it had.
        colour = kRed;
    }
    QPalette palette = m_start->palette();
    palette.setColor(QPalette::All, QPalette::Button, colour);
    m_start->setPalette(palette);
    if (!stopText.isEmpty())
        m_stop->setText(stopText);
    // Set, not clicked: the toggled signal updates the other controls and
    // nothing is sent.
    if (status == RuntimeStatus::Idle) {
        m_start->setText(tr("Start Test Cycle"));
        m_start->setChecked(false);
    } else {
        // A click that unchecks Start during a run is undone here when the stopping status, Busy +
        // 2, comes in; the button then stays checked until the idle status.
        m_start->setChecked(true);
    }
}

void TorkContentTestCycle::showStatistics(const QString &text)
{
    // The reader's place stays where it was while the report is replaced.
    const int position = m_statistics->textCursor().position();
    m_statistics->setPlainText(text);
    QTextCursor cursor = m_statistics->textCursor();
    // characterCount() includes the closing paragraph mark: "abc" counts 4, so 3 is the last valid
    // position. If the new report is shorter than the old position, the cursor goes to its end, as
    // setPosition() does not accept a place beyond it.
    cursor.setPosition(std::min(position, m_statistics->document()->characterCount() - 1));
    m_statistics->setTextCursor(cursor);
}
