#include "app/panel/torkcontentproject.h"

#include "project/model/torkdommodelbase.h"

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
    m_docVer->setText(projectLineText(stamp));
}
