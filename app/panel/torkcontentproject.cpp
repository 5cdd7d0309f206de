#include "app/panel/torkcontentproject.h"

#include "project/model/torkdommodelbase.h"

#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTextDocument>

TorkContentProject::TorkContentProject(QWidget *parent) : TorkPanel(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("textBrowser"));
    m_browser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_browser->setHtml(QString());
    grid->addWidget(m_browser, 1, 0);

    m_docVer = new QLineEdit(this);
    m_docVer->setObjectName(QStringLiteral("lineEditDocVer"));
    m_docVer->setReadOnly(true);
    m_docVer->setFrame(false);
    m_docVer->setDragEnabled(true);
    m_docVer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_docVer->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0);"));
    // The line never asks for the width of its text: a long stamp is cut,
    // not the panel widened.
    m_docVer->setMinimumWidth(0);
    m_docVer->installEventFilter(this);
    grid->addWidget(m_docVer, 2, 0);
}

TorkContentProject::~TorkContentProject()
{
    savePanel();
}

bool TorkContentProject::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    showDocument(m_browser, QStringLiteral("default"));
    m_docVer->setBackgroundRole(QPalette::Button);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &TorkPanel::processAnchorClicked,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    updateProjectLine();
    return ok;
}

QString TorkContentProject::saveToProject()
{
    updateProjectLine();
    return QString();
}

void TorkContentProject::processIn(TorkMessage) {}

QString TorkContentProject::projectLineText(const QString &stamp)
{
    if (stamp.section(QLatin1Char(','), 0, 0) == QLatin1String("noupdate"))
        return stamp.section(QLatin1Char(','), 1, 1);
    return stamp;
}

void TorkContentProject::updateProjectLine()
{
    QString stamp;
    if (TorkDomModelBase *model = projectModel()) {
        stamp = model->document()
                    .firstChildElement(QStringLiteral("TorkwinProject"))
                    .firstChildElement(QStringLiteral("projectinfo"))
                    .text();
    }
    m_projectLine = projectLineText(stamp);
    showProjectLine();
}

void TorkContentProject::showProjectLine()
{
    // The room a line edit leaves for text: its contents less the text
    // margins and the two pixels it keeps free at each side.
    // A line that is not shown yet has no width of its own: it gets the
    // whole text until it is shown.
    const QMargins margins = m_docVer->textMargins();
    const int room = m_docVer->contentsRect().width() - margins.left() - margins.right() - 4;
    const QString shown = m_docVer->isVisible()
        ? m_docVer->fontMetrics().elidedText(m_projectLine, Qt::ElideRight, qMax(0, room))
        : m_projectLine;
    if (m_docVer->text() != shown) {
        m_docVer->setText(shown);
        // Right-aligned text is shown from its start once it fits.
        m_docVer->setCursorPosition(0);
    }
    m_docVer->setToolTip(m_projectLine);
}

bool TorkContentProject::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_docVer && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        showProjectLine();
    return TorkPanel::eventFilter(watched, event);
}
