/*
 * Lays out a picture beside a fixed, translated message and ignores whatever the module sends. Its
 * content is complete after construction.
 */
#include "app/panel/torkcontentunavailable.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>

TorkContentUnavailable::TorkContentUnavailable(QWidget *parent) : TorkPanel(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setSpacing(12);
    grid->setContentsMargins(11, 11, 11, 11);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("labelUnavailablePic"));
    picture->setPixmap(QPixmap(QStringLiteral(":/Toolbar/Icons/toolbar_32x32_Remove.png")));
    picture->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(picture, 0, 0);
    // Takes the spare height below the picture, so picture and message stay together in the top
    // row.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);

    auto *text = new QLabel(tr("This module is not available in this version of the program."), this);
    text->setObjectName(QStringLiteral("labelUnavailable"));
    text->setWordWrap(true);
    grid->addWidget(text, 0, 1);
}

TorkContentUnavailable::~TorkContentUnavailable()
{
    // Runs while this object is still whole, before its base parts are destroyed.
    savePanel();
}

// Left empty because nothing shown here depends on a message.
void TorkContentUnavailable::processIn(TorkMessage) {}
