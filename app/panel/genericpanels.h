#pragma once
// Factories of the generic panels, for the content type registry. Each
// returns a new panel for the parent (the project passes none).
#include <QList>
#include <QPair>
#include <QString>

class QWidget;
class TorkPanel;

using TorkPanelFactoryFunction = TorkPanel *(*)(QWidget *parent);

TorkPanel *createTorkContentDefault(QWidget *parent);
TorkPanel *createTorkContentProject(QWidget *parent);
TorkPanel *createTorkContentInteractive(QWidget *parent);
TorkPanel *createTorkContentUnavailable(QWidget *parent);

// The content type keys served by the generic panels with their factories:
// "default", "drive_xenax", "joystick", "commchannel", "sernova",
// "unavailable", "project", "wizard".
QList<QPair<QString, TorkPanelFactoryFunction>> genericContentFactories();
