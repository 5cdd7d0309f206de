#pragma once
// The project's home panel: the HTML page stored in the project and a line
// with the project's save stamp.
#include "app/panel/torkpanel.h"

class QLineEdit;
class QTextBrowser;

class TorkContentProject : public TorkPanel
{
    Q_OBJECT
public:
    explicit TorkContentProject(QWidget *parent = nullptr);
    ~TorkContentProject() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;
    // Refreshes the project line; never fails.
    QString saveToProject() override;

    // The text the project line shows for a save stamp.
    static QString projectLineText(const QString &stamp);

public slots:
    void processIn(TorkMessage msg) override;

private:
    void updateProjectLine();

    QTextBrowser *m_browser = nullptr;
    QLineEdit *m_docVer = nullptr;
};
