/*
 * Creates content panels and lists their factories under string keys. Each create function builds
 * one new panel and hands it the given parent; the list pairs keys with pointers to these
 * functions, so no panel exists until a caller invokes one.
 */
#include "app/panel/genericpanels.h"

#include "app/panel/torkcontentdefault.h"
#include "app/panel/torkcontentinteractive.h"
#include "app/panel/torkcontentproject.h"
#include "app/panel/torkcontentunavailable.h"

TorkPanel *createTorkContentDefault(QWidget *parent)
{
    return new TorkContentDefault(parent);
}

TorkPanel *createTorkContentProject(QWidget *parent)
{
    return new TorkContentProject(parent);
}

TorkPanel *createTorkContentInteractive(QWidget *parent)
{
    return new TorkContentInteractive(parent);
}

TorkPanel *createTorkContentUnavailable(QWidget *parent)
{
    return new TorkContentUnavailable(parent);
}

QList<QPair<QString, TorkPanelFactoryFunction>> genericContentFactories()
{
    // Five keys share the default panel, so "joystick" and "commchannel" yield separate objects of
    // the same class. The list is built anew on each call.
    return {
        {QStringLiteral("default"), &createTorkContentDefault},
        {QStringLiteral("drive_xenax"), &createTorkContentDefault},
        {QStringLiteral("joystick"), &createTorkContentDefault},
        {QStringLiteral("commchannel"), &createTorkContentDefault},
        {QStringLiteral("sernova"), &createTorkContentDefault},
        {QStringLiteral("unavailable"), &createTorkContentUnavailable},
        {QStringLiteral("project"), &createTorkContentProject},
        {QStringLiteral("wizard"), &createTorkContentInteractive},
    };
}
