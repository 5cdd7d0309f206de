#pragma once
// The project's home panel: the HTML page stored in the project and a line
// with the project's save stamp. A stamp wider than the line is cut at its
// right end ("...") and shown whole in the line's tool tip.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateProjectLine();
    void showProjectLine();

    QTextBrowser *m_browser = nullptr;
    QLineEdit *m_docVer = nullptr;
    QString m_projectLine; // the whole text of the project line
};
