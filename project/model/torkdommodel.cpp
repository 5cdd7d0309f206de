/*
 * Extends the base model with a catalogue of module types, icons that show a status, access by
 * user level and ready-made elements for some types. The constructor loads the catalogue into
 * static tables shared by all models and draws the icon of each type in four variants, so that
 * showing a row is mostly a lookup. An element with an icon attribute of its own is drawn on
 * request instead. Item data combines the icon with the item flags, which are worked out from the
 * current user level at each call; a change of level therefore only has to announce that views
 * should ask again.
 */
#include "project/model/torkdommodel.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

// Description and label hold the source texts, merely marked for translation; loadModuleCatalog
// runs them through tr().
struct CatalogueRow {
    const char *type;
    const char *description;
    const char *label;
    const char *icon;
};

// The module catalogue, in its fixed order.
const CatalogueRow kCatalogue[] = {
    {"project", QT_TRANSLATE_NOOP("TorkDomModel", "Project overview and status"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Project Home"), "button_home.png"},
    {"netmanager", QT_TRANSLATE_NOOP("TorkDomModel", "Scan/Configure/Monitor network nodes"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Network Manager"), "button_nodemgr.png"},
    {"ethernet", QT_TRANSLATE_NOOP("TorkDomModel", "CAN via TCP/UDP network interface"),
     QT_TRANSLATE_NOOP("TorkDomModel", "CAN Ethernet"), "button_network.png"},
    {"canusb", QT_TRANSLATE_NOOP("TorkDomModel", "CAN interface for USB"),
     QT_TRANSLATE_NOOP("TorkDomModel", "CAN Interface"), "button_can_interface.png"},
    {"quendal", QT_TRANSLATE_NOOP("TorkDomModel", "Quendal interface"), QT_TRANSLATE_NOOP("TorkDomModel", "Quendal"),
     "button_quendal.png"},
    {"cansender", QT_TRANSLATE_NOOP("TorkDomModel", "CAN bus frame sender"),
     QT_TRANSLATE_NOOP("TorkDomModel", "CAN Sender"), "button_player.png"},
    {"canmonitor", QT_TRANSLATE_NOOP("TorkDomModel", "CAN bus monitor"),
     QT_TRANSLATE_NOOP("TorkDomModel", "CAN Monitor"), "button_stethoscope.png"},
    {"drive_hmz", QT_TRANSLATE_NOOP("TorkDomModel", "HMZ/Motacell drive"), QT_TRANSLATE_NOOP("TorkDomModel", "Drive01"),
     "button_hmz.png"},
    {"drive_qdlT9", QT_TRANSLATE_NOOP("TorkDomModel", "T9 drive via USB"), QT_TRANSLATE_NOOP("TorkDomModel", "Drive01"),
     "button_drive_t9.png"},
    {"drive_canopen", QT_TRANSLATE_NOOP("TorkDomModel", "CANopen drive Vqx"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Drive01"), "button_drive.png"},
    {"drive_canopen_setup", QT_TRANSLATE_NOOP("TorkDomModel", "Setup for CANopen drive"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Setup"), "button_tool.png"},
    {"drive_qdlT9_setup", QT_TRANSLATE_NOOP("TorkDomModel", "Setup for T9 via Quendal"),
     QT_TRANSLATE_NOOP("TorkDomModel", "T9 Setup"), "button_tool.png"},
    {"drive_canopen_objects", QT_TRANSLATE_NOOP("TorkDomModel", "Drive objects and parameters"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Objects"), "button_objects.png"},
    {"drive_canopen_firmware", QT_TRANSLATE_NOOP("TorkDomModel", "CANopen firmware download"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Firmware"), "button_download.png"},
    {"testcycle", QT_TRANSLATE_NOOP("TorkDomModel", "Cyclic testing for 1..n slaves"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Test Cycle"), "button_test_cycle.png"},
    {"automation", QT_TRANSLATE_NOOP("TorkDomModel", "Automate Torkwin functions using Python"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Automation"), "button_automation.png"},
    {"wizard", QT_TRANSLATE_NOOP("TorkDomModel", "Wizard"), QT_TRANSLATE_NOOP("TorkDomModel", "Quick Setup"),
     "button_wizard.png"},
    {"nodeconfig", QT_TRANSLATE_NOOP("TorkDomModel", "Configuration"), QT_TRANSLATE_NOOP("TorkDomModel", "Node01"),
     "button_can_node.png"},
    {"datalog", QT_TRANSLATE_NOOP("TorkDomModel", "Scope/Logger configuration"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Scope"), "button_scope.png"},
    {"datalog_plot", QT_TRANSLATE_NOOP("TorkDomModel", "Plot"), QT_TRANSLATE_NOOP("TorkDomModel", "Plot"),
     "button_scope.png"},
    {"trigger", QT_TRANSLATE_NOOP("TorkDomModel", "Trigger configuration"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Trigger"), "button_trigger.png"},
    {"uipanel", QT_TRANSLATE_NOOP("TorkDomModel", "Custom user interface"),
     QT_TRANSLATE_NOOP("TorkDomModel", "UI Panel"), "button_uipanel.png"},
    {"uipanel_node", QT_TRANSLATE_NOOP("TorkDomModel", "Custom user interface for single node"),
     QT_TRANSLATE_NOOP("TorkDomModel", "UI Panel"), "button_uipanel.png"},
    {"remotecontrol", QT_TRANSLATE_NOOP("TorkDomModel", "Control Torkwin via TCP"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Remote Control"), "button_remotecontrol.png"},
    {"drive_canopen_python", QT_TRANSLATE_NOOP("TorkDomModel", "Download and start Python script code"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Python"), "button_script.png"},
    {"automation_python", QT_TRANSLATE_NOOP("TorkDomModel", "Python editor and Automation setup"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Automation Setup"), "button_script.png"},
    {"joystick", QT_TRANSLATE_NOOP("TorkDomModel", "Joystick or 3D input controller"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Joystick"), "button_joystick.png"},
    {"commchannel", QT_TRANSLATE_NOOP("TorkDomModel", "TCP communication channel"),
     QT_TRANSLATE_NOOP("TorkDomModel", "TCP01"), "button_network.png"},
    {"drive_xenax", QT_TRANSLATE_NOOP("TorkDomModel", "JennyScience XENAX linear axis controller"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Axis01"), "button_xenax.png"},
    {"sernova", QT_TRANSLATE_NOOP("TorkDomModel", "Sernova API Interface"),
     QT_TRANSLATE_NOOP("TorkDomModel", "Sernova"), "button_wizard.png"},
};

const char kBackground[] = "button_background.png";
const char kOverlayGreen[] = "button_overlay_green.png";
const char kOverlayYellow[] = "button_overlay_yellow.png";
const char kOverlayRed[] = "button_overlay_red.png";

// Maps a type to a bare file name; composeStatusIcon puts the icon folder in front of it.
QHash<QString, QString> &moduleIcons()
{
    static QHash<QString, QString> map;
    return map;
}

// One finished icon per type and status band. They are made through QPixmap, so a QGuiApplication
// has to exist before the first model is built.
struct StatusIcons {
    QHash<QString, QIcon> none, green, yellow, red;
};

StatusIcons &statusIcons()
{
    static StatusIcons icons;
    return icons;
}

const char kLockedTip[] = QT_TRANSLATE_NOOP("TorkDomModel", "Change user level to access this function!");

} // namespace

TorkDomModel::TorkDomModel(const QDomDocument &document, QObject *project) : TorkDomModelBase(document, project)
{
    // During construction a virtual call reaches no further than the class being built, so the
    // base constructor could not have run this class's version.
    loadModuleCatalog();
}

void TorkDomModel::setUserLevel(int level)
{
    if (level == m_userLevel)
        return;
    // flags() compares with the level at each call, so there is no stored result to renew; the
    // signal is enough. An unchanged level returns above and causes no refresh.
    m_userLevel = level;
    emit refreshRequired();
}

void TorkDomModel::setGuiMode(int mode)
{
    if (mode == m_guiMode)
        return;
    m_guiMode = mode;
    emit refreshRequired();
}

QStringList TorkDomModel::catalogueTypes()
{
    QStringList types;
    // Reads the table and not the maps: this keeps the fixed order, which a QHash would lose, and
    // works before a model exists.
    for (const CatalogueRow &row : kCatalogue)
        types << QString::fromLatin1(row.type);
    return types;
}

QString TorkDomModel::moduleIconFile(const QString &type)
{
    // Empty for an unknown type, and for every type until loadModuleCatalog has filled the table.
    return moduleIcons().value(type);
}

void TorkDomModel::loadModuleCatalog()
{
    // The tables are static, so a second model finds them filled and skips the work; the texts
    // keep the language that was active at the first load. The icons are tested too, because the
    // descriptions alone may hold just the "project" entry of the base class.
    if (!moduleDescriptions().isEmpty() && !moduleIcons().isEmpty())
        return;
    TorkDomModelBase::loadModuleCatalog();
    for (const CatalogueRow &row : kCatalogue) {
        const QString type = QString::fromLatin1(row.type);
        // insert replaces an existing value, so the "project" texts set by the base call give way
        // to those of the table.
        moduleDescriptions().insert(type, tr(row.description));
        moduleDefaultLabels().insert(type, tr(row.label));
        moduleIcons().insert(type, QString::fromLatin1(row.icon));
    }
    // Loops over moduleIcons(), so it has to come after the table is filled.
    buildStatusIcons();
}

void TorkDomModel::buildStatusIcons()
{
    StatusIcons &icons = statusIcons();
    const QString bg = QString::fromLatin1(kBackground);
    for (auto it = moduleIcons().cbegin(); it != moduleIcons().cend(); ++it) {
        icons.green.insert(it.key(), composeStatusIcon(bg, it.value(), QString::fromLatin1(kOverlayGreen), true));
        icons.yellow.insert(it.key(), composeStatusIcon(bg, it.value(), QString::fromLatin1(kOverlayYellow), true));
        icons.red.insert(it.key(), composeStatusIcon(bg, it.value(), QString::fromLatin1(kOverlayRed), true));
        // Without a status the icon still gets the background; just the overlay is left out.
        icons.none.insert(it.key(), composeStatusIcon(bg, it.value(), QString(), true));
    }
}

QIcon TorkDomModel::composeStatusIcon(const QString &background, const QString &icon, const QString &overlay,
                                      bool iconFromIconFolder)
{
    const QImage bg(iconFolder() + background);
    const QImage fg(iconFromIconFolder ? iconFolder() + icon : icon);
    // A missing background or icon gives a null QIcon, which data() turns into "no decoration". A
    // missing overlay is passed over further down, and the icon is then drawn without its status
    // mark.
    if (bg.isNull() || fg.isNull())
        return QIcon();
    QImage out(bg.size(), QImage::Format_ARGB32_Premultiplied);
    const QRect rect(QPoint(0, 0), bg.size());
    QPainter p(&out);
    // A new QImage has undefined pixels. Source mode overwrites them with transparency; in
    // SourceOver mode, filling with a transparent colour would leave them as they are.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(rect, bg);
    p.drawImage(rect, fg);
    if (!overlay.isEmpty()) {
        const QImage ov(iconFolder() + overlay);
        if (!ov.isNull())
            p.drawImage(rect, ov);
    }
    // The painter has to let go of the image before it is converted.
    p.end();
    return QIcon(QPixmap::fromImage(out));
}

TorkDomModel::Band TorkDomModel::bandFor(int status)
{
    // Tested from the top down, so each limit belongs to the higher band: 2000 is red, 1999 and
    // 1000 are yellow, 999 and 1 are green, 0 and below show no band.
    if (status >= 2000)
        return Band::Red;
    if (status >= 1000)
        return Band::Yellow;
    if (status <= 0)
        return Band::None;
    return Band::Green;
}

int TorkDomModel::shownStatus(const QModelIndex &index) const
{
    if (!index.isValid())
        return 0;
    // The status is kept under column 0 of a row, so an index in the Status column is first moved
    // there. An item without a valid parent is a top-level one and takes the project's overall
    // status.
    const QModelIndex first = index.sibling(index.row(), 0);
    return !first.parent().isValid() ? projectRuntimeStatus() : data(first, TorkRoles::RuntimeStatus).toInt();
}

QIcon TorkDomModel::statusIcon(const QModelIndex &index) const
{
    if (!index.isValid())
        return QIcon();
    const QModelIndex first = index.sibling(index.row(), 0);
    const Band band = bandFor(shownStatus(first));
    const QDomElement e = domElement(first);
    const QString ownIcon = e.attribute(QStringLiteral("icon"));
    // The path of an own icon is used as it stands, without the icon folder. The picture is not
    // kept, so the files are read and composed again at each call.
    if (!ownIcon.isEmpty()) {
        QString overlay;
        switch (band) {
        case Band::Green:
            overlay = QString::fromLatin1(kOverlayGreen);
            break;
        case Band::Yellow:
            overlay = QString::fromLatin1(kOverlayYellow);
            break;
        case Band::Red:
            overlay = QString::fromLatin1(kOverlayRed);
            break;
        case Band::None:
            break;
        }
        return composeStatusIcon(QString::fromLatin1(kBackground), ownIcon, overlay, false);
    }
    const QString type = e.attribute(QStringLiteral("type"));
    const StatusIcons &icons = statusIcons();
    // The shared icons are keyed by type; a type outside the catalogue finds none and gets a null
    // icon.
    switch (band) {
    case Band::Green:
        return icons.green.value(type);
    case Band::Yellow:
        return icons.yellow.value(type);
    case Band::Red:
        return icons.red.value(type);
    case Band::None:
        break;
    }
    return icons.none.value(type);
}

Qt::ItemFlags TorkDomModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = TorkDomModelBase::flags(index);
    if (!index.isValid())
        return f;
    // A missing or non-numeric userLevel reads as 0. The attribute is taken from column 0, so both
    // columns follow the same module.
    const int required = domElement(index.sibling(index.row(), 0)).attribute(QStringLiteral("userLevel")).toInt();
    // The base flags allow nothing but drops, so selecting and enabling are granted here. A module
    // with userLevel 1 stays disabled at level 0 and opens at level 1.
    if (m_userLevel >= required)
        f |= Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Comes last, because it takes back what the level check has just granted. The drop flag
    // remains.
    if (index.column() == 1)
        f &= ~(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    return f;
}

QVariant TorkDomModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Attributes are read through column 0, so the roles below work from an index in either
    // column.
    const QDomElement e = domElement(index.sibling(index.row(), 0));
    switch (role) {
    case Qt::ForegroundRole:
        // The Status column is never enabled, yet its text must read like
        // text, not like a greyed-out control.
        if (index.column() == 1)
            return QColor(0x3b, 0x40, 0x48);
        return TorkDomModelBase::data(index, role);
    case Qt::DecorationRole: {
        if (index.column() != 0)
            return TorkDomModelBase::data(index, role);
        const QIcon icon = statusIcon(index);
        if (icon.isNull())
            return QVariant();
        const QModelIndex parent = index.parent();
        const bool enabled = flags(index) & Qt::ItemIsEnabled;
        // The result depends on depth. The top-level item gives a fixed 24 by 24 pixmap in Normal
        // mode, and its direct children give the QIcon whether enabled or not. Deeper items give
        // the QIcon while enabled and the Normal pixmap while locked.
        if (!parent.isValid())
            return icon.pixmap(24, 24, QIcon::Normal, QIcon::Off);
        if (!parent.parent().isValid() || enabled)
            return icon;
        return icon.pixmap(24, 24, QIcon::Normal, QIcon::Off);
    }
    case Qt::ToolTipRole:
    case Qt::StatusTipRole:
    case Qt::WhatsThisRole: {
        QString text;
        if (index.column() == 0) {
            // The attribute wins by being present, even when it is empty; the catalogue is asked
            // only when it is absent.
            text = e.hasAttribute(QStringLiteral("description"))
                ? e.attribute(QStringLiteral("description"))
                : moduleDescription(e.attribute(QStringLiteral("type")));
            // A locked module says why it cannot be opened: "Plot" becomes "Plot - Change user
            // level to access this function!". With no description, the hint stands alone.
            if (!(flags(index) & Qt::ItemIsEnabled)) {
                const QString locked = tr(kLockedTip);
                text = text.isEmpty() ? locked : text + QStringLiteral(" - ") + locked;
            }
        } else if (index.column() == 1) {
            text = rowRuntimeInfo(index);
        }
        // An invalid QVariant tells the view that there is no tip.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case TorkRoles::PanelVisible:
        // The stored text is passed on unconverted, and an absent attribute gives an invalid
        // value, so a caller can tell "not set" from any stored setting.
        return e.hasAttribute(QStringLiteral("panelVisible")) ? QVariant(e.attribute(QStringLiteral("panelVisible")))
                                                              : QVariant();
    case TorkRoles::UserLevel:
        // A stored level comes back as text and the default as the number 0; toInt() on the
        // QVariant handles both.
        return e.hasAttribute(QStringLiteral("userLevel")) ? QVariant(e.attribute(QStringLiteral("userLevel")))
                                                           : QVariant(0);
    default:
        return TorkDomModelBase::data(index, role);
    }
}

namespace {

// A drive module's built-in element: the drive and the panels below it.
struct DriveDefault {
    const char *type;
    const char *description;
    // Unused places hold nullptr, which defaultModuleElement skips.
    const char *panels[3];
};

const DriveDefault kDriveDefaults[] = {
    {"drive_canopen", "CANopen Drive", {"drive_canopen_setup", "drive_canopen_objects", "drive_canopen_firmware"}},
    {"drive_hmz", "HMZ/Motacell Drive", {"drive_canopen_setup", "drive_canopen_objects", "drive_canopen_firmware"}},
    {"drive_qdlT9", "T9 Drive", {"drive_qdlT9_setup", "drive_canopen_firmware", nullptr}},
};

// The element belongs to the document but has no place in its tree until someone inserts it. With
// userLevel 1 it is locked at the model's starting level of 0.
QDomElement simpleModule(QDomDocument &document, const QString &type, const QString &label, const QString &description)
{
    QDomElement e = document.createElement(QStringLiteral("module"));
    e.setAttribute(QStringLiteral("label"), label);
    e.setAttribute(QStringLiteral("description"), description);
    e.setAttribute(QStringLiteral("type"), type);
    e.setAttribute(QStringLiteral("userLevel"), QStringLiteral("1"));
    return e;
}

} // namespace

QDomElement TorkDomModel::defaultModuleElement(const QString &type)
{
    // The network manager's Build adds these types by default: each has an
    // element even in a project without templates.
    for (const DriveDefault &d : kDriveDefaults) {
        if (type != QLatin1String(d.type))
            continue;
        // Copies of a QDomDocument share one document, so elements made through doc belong to the
        // document that document() gives.
        QDomDocument doc = document();
        QDomElement drive = simpleModule(doc, type, moduleDefaultLabel(type), QLatin1String(d.description));
        for (const char *panel : d.panels) {
            if (!panel)
                continue;
            const QString panelType = QLatin1String(panel);
            // The drive's description comes from kDriveDefaults, the texts of its panels from the
            // catalogue. Untranslated, "drive_canopen" becomes "Drive01" with the children
            // "Setup", "Objects" and "Firmware", in that order.
            drive.appendChild(
                simpleModule(doc, panelType, moduleDefaultLabel(panelType), moduleDescription(panelType)));
        }
        return drive;
    }
    // Stays null for a type that has no built-in element, so the caller has to test the result
    // with isNull().
    QDomElement e;
    if (type == QLatin1String("datalog_plot")) {
        e = document().createElement(QStringLiteral("module"));
        e.setAttribute(QStringLiteral("label"), QStringLiteral("Scope"));
        e.setAttribute(QStringLiteral("description"), QStringLiteral("Scope Panel"));
        e.setAttribute(QStringLiteral("type"), QStringLiteral("datalog_plot"));
        e.setAttribute(QStringLiteral("userLevel"), QStringLiteral("1"));
    } else if (type == QLatin1String("nodeconfig")) {
        e = document().createElement(QStringLiteral("module"));
        e.setAttribute(QStringLiteral("label"), QStringLiteral("Node01"));
        e.setAttribute(QStringLiteral("description"), QStringLiteral("Node Configuration"));
        e.setAttribute(QStringLiteral("type"), QStringLiteral("nodeconfig"));
        e.setAttribute(QStringLiteral("userLevel"), QStringLiteral("1"));
    }
    return e;
}
