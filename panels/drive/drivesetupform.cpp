#include "panels/drive/drivesetupform.h"

#include "models/torkidwidget.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace DriveSetupForm {

QString text(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source);
}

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

void widenForPosition(QLineEdit *edit)
{
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-2048.000")) + 12);
}

QLineEdit *displayEdit(QWidget *parent, const char *name)
{
    QLineEdit *edit = lineEdit(parent, name);
    edit->setEnabled(false);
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
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0 (Scan)")) + 40);
    return box;
}

void intValidator(QLineEdit *edit, int bottom, int top)
{
    edit->setValidator(new QIntValidator(bottom, top, edit));
}

void doubleValidator(QLineEdit *edit, double bottom, double top, int decimals)
{
    edit->setValidator(new QDoubleValidator(bottom, top, decimals, edit));
}

namespace {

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

} // namespace DriveSetupForm
