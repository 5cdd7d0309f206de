/*
 * Shows an HTML document and passes clicks on its links to the base panel. Setup links the module,
 * loads the document and then adds scrolling and the link connection, in a way that allows
 * repeated calls. Messages from the module reach only the state line: a status sets its colour, an
 * info text its words.
 */
#include "app/panel/torkcontentinteractive.h"

#include "app/panel/statuscolours.h"
#include "qmlpanels/flickcharm.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QTextBrowser>

TorkContentInteractive::TorkContentInteractive(QWidget *parent) : TorkPanel(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    m_state = new QLineEdit(this);
    m_state->setObjectName(QStringLiteral("lineEditState"));
    m_state->setEnabled(false);
    grid->addWidget(m_state, 0, 0);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("textBrowser"));
    grid->addWidget(m_browser, 1, 0);
}

TorkContentInteractive::~TorkContentInteractive()
{
    savePanel();
}

bool TorkContentInteractive::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    showDocument(m_browser, QStringLiteral("default"));
    // Created once, so a second setup does not put another scroller on the same browser.
    if (!m_flick) {
        m_flick = new FlickCharm(this);
        m_flick->applyTo(m_browser);
    }
    // Queued, so the handler runs after the browser has finished its own click handling and may
    // replace the page. Unique, so a repeated setup does not handle each click twice.
    connect(m_browser, &QTextBrowser::anchorClicked, this, &TorkPanel::processAnchorClicked,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    return ok;
}

void TorkContentInteractive::processIn(TorkMessage msg)
{
    if (msg.status != TS_INFO && msg.status != TS_ANSWER)
        return;
    if (msg.type == TM_STATUS) {
        const int status = msg.data.toInt();
        // An unchanged status needs no new style sheet.
        if (m_lastStatus && *m_lastStatus == status)
            return;
        m_lastStatus = status;
        m_state->setStyleSheet(runtimeStatusStyleSheet(status));
    } else if (msg.type == TM_INFOTEXT) {
        m_state->setText(msg.text());
    }
}
