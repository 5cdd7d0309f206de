/*
 * Shows a drive's node ID, runtime status, info texts and actual values. The constructor builds
 * the form, setupContent() links the panel to its module and asks for the node ID, and from then
 * on processIn() is what changes the display. Runtime messages pass through its switch, while
 * property messages go on to the "name=value" part, which sets the node ID and the slider ranges.
 */
#include "panels/drive/torkcontentdrivecanopen.h"

#include "app/panel/statuscolours.h"
#include "canopen/drivekeys.h"
#include "canopen/nodekeys.h"
#include "panels/drive/drivesetupform.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>

using namespace DriveSetupForm;

namespace {

// Translation context of the form's texts and also the panel's object name, so changing it affects
// both.
const char kContext[] = "TorkContentDriveCanopenClass";

} // namespace

TorkContentDriveCanopen::TorkContentDriveCanopen(QWidget *parent) : TorkPanel(parent)
{
    setObjectName(QLatin1String(kContext));
    resize(413, 334);
    setMinimumSize(0, 0);
    setWindowTitle(text(kContext, "TorkContentDriveHmz"));

    QGridLayout *outer = grid("gridLayout");
    setLayout(outer);
    auto *general = new QGroupBox(text(kContext, "General"), this);
    general->setObjectName(QStringLiteral("groupBoxState"));
    outer->addWidget(general, 0, 1);
    QGridLayout *g = grid("gridLayout_2");
    general->setLayout(g);

    QLabel *nodeCaption = label(general, "labelNodeId", text(kContext, "Drive ID"));
    nodeCaption->setMinimumSize(72, 20);
    g->addWidget(nodeCaption, 0, 0);
    lineEditNodeId = displayEdit(general, "lineEditNodeId");
    lineEditNodeId->setMinimumHeight(20);
    g->addWidget(lineEditNodeId, 0, 1);
    QLabel *statusCaption = label(general, "labelDriveStatus", text(kContext, "Status"));
    statusCaption->setMinimumSize(72, 20);
    g->addWidget(statusCaption, 1, 0);
    lineEditDriveStatus = displayEdit(general, "lineEditDriveStatus");
    lineEditDriveStatus->setMinimumHeight(20);
    g->addWidget(lineEditDriveStatus, 1, 1);
    plainTextStatus = new QPlainTextEdit(general);
    plainTextStatus->setObjectName(QStringLiteral("plainTextStatus"));
    plainTextStatus->setReadOnly(true);
    plainTextStatus->setAcceptDrops(false);
    // Beyond 1000 blocks the oldest are dropped, so a long session cannot let the log grow without
    // limit.
    plainTextStatus->setMaximumBlockCount(1000);
    plainTextStatus->setCenterOnScroll(false);
    g->addWidget(plainTextStatus, 2, 0, 1, 2);

    const ActualValues actual = actualValuesStacked(general, kContext);
    groupBoxActual = actual.group;
    labelActualPositionValue = actual.positionValue;
    labelActualVelocityValue = actual.velocityValue;
    horizontalSliderActualPosition = actual.position;
    horizontalSliderActualVelocity = actual.velocity;
    g->addWidget(groupBoxActual, 3, 0, 1, 2);

    // -1 differs from the 0 passed next, so showStatus() does not return early and the first
    // colours and the disabled group are really set.
    m_lastStatus = -1;
    showStatus(0);
}

TorkContentDriveCanopen::~TorkContentDriveCanopen()
{
    // The form's widgets still exist here; Qt deletes child widgets later, in the QWidget
    // destructor.
    savePanel();
}

bool TorkContentDriveCanopen::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    sendRequest(TM_GETPROPERTY, NodeKeys::NodeId);
    return ok;
}

void TorkContentDriveCanopen::showStatus(int status)
{
    // A repeated status ends here, which saves setting the style sheets again each time.
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;
    lineEditDriveStatus->setStyleSheet(runtimeStatusStyleSheet(status));
    lineEditNodeId->setStyleSheet(QStringLiteral("color:black"));
    // The actual values are enabled for status 1 to 1999 only: 0 and 2000 both grey them out.
    groupBoxActual->setEnabled(status >= 1 && status <= 1999);
}

void TorkContentDriveCanopen::processIn(TorkMessage msg)
{
    if (msg.status == TS_INFO || msg.status == TS_ANSWER) {
        switch (msg.type) {
        case TM_STATUS:
            showStatus(msg.data.toInt());
            return;
        case TM_GET_ACTUAL_VELOCITY:
            labelActualVelocityValue->setText(msg.data.toString());
            horizontalSliderActualVelocity->setValue(msg.data.toInt());
            return;
        case TM_GET_ACTUAL_POSITION: {
            const double position = msg.data.toDouble();
            labelActualPositionValue->setText(QString::number(position, 'f', 3));
            // The slider takes whole numbers: 12.7 shows as "12.700" in the label but puts the
            // slider at 12. Outside its range the slider stops at the end while the label still
            // shows the real value.
            horizontalSliderActualPosition->setValue(static_cast<int>(position));
            return;
        }
        case TM_INFOTEXT: {
            const QString info = msg.data.toString();
            // Emergencies are shown too: with a fault they tell the user why.
            if (info.isEmpty())
                return;
            lineEditDriveStatus->setText(info);
            appendText(plainTextStatus, info, true);
            return;
        }
        // Property answers have these statuses too; they must leave the switch here to reach the
        // property part below.
        default:
            break;
        }
    }
    if (msg.type != TM_GETPROPERTY && msg.type != TM_SETPROPERTY)
        return;
    const QString payload = msg.data.toString();
    // Only the first "=" separates, so a value may contain more of them. "NodeId=5" gives the name
    // "NodeId" and the value "5"; without "=" the value is empty.
    const int eq = payload.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? payload : payload.left(eq);
    const QString value = eq < 0 ? QString() : payload.mid(eq + 1);
    if (name == NodeKeys::NodeId) {
        if (lineEditNodeId->text() != value)
            lineEditNodeId->setText(value);
    } else if (name == DriveKeys::TargetVelocityMin) {
        // Minimum and maximum arrive as separate messages. Qt keeps the range valid in between: a
        // minimum above the current maximum raises the maximum with it.
        horizontalSliderActualVelocity->setMinimum(value.toInt());
    } else if (name == DriveKeys::TargetVelocityMax) {
        horizontalSliderActualVelocity->setMaximum(value.toInt());
    } else if (name == DriveKeys::TargetPositionMin) {
        horizontalSliderActualPosition->setMinimum(value.toInt());
    } else if (name == DriveKeys::TargetPositionMax) {
        horizontalSliderActualPosition->setMaximum(value.toInt());
    }
}
