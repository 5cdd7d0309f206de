#pragma once
// TorkContentNetManager: the panel of the network manager ("netmanager").
// From it the user scans the CANopen network, builds the project from the
// nodes found, edits the list of data objects to watch on every node (the
// monitor configuration, kept as the panel document "EditorObjects") and
// watches those objects live on every scanned node in a grid of one row per
// node.
//
// It acts only through messages to its module and the module properties
// LastScanIds and ConfigurableIds. The live values come from a status model
// that holds one copy of every configured object per scanned node; the
// panel forwards its requests to the module and hands it every message, of
// which it takes only the answers to its own requests.
//
// Build Project replaces modules of the project (the last build's and every
// module of the types that ProjectTypes names, with their panel documents),
// so it asks first, No being the default. Every question goes through the
// prompt service.
#include "app/panel/torkpanel.h"
#include "core/torkmessage.h"
#include "models/torkobjeditmodel.h"
#include "models/torkstatusproxy.h"

#include <QDomDocument>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QTimer>

#include <memory>

#include <QItemSelectionModel>
class QToolBar;

namespace Ui {
class TorkContentNetManagerClass;
}

class TorkContentNetManager : public TorkPanel
{
    Q_OBJECT

public:
    explicit TorkContentNetManager(QWidget *parent = nullptr);
    ~TorkContentNetManager() override;

    QString saveToProject() override;
    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    // A new monitor configuration model over the document.
    void setMonitorDocument(QDomDocument document);

    // For tests.
    QToolBar *toolBar() const { return m_toolBar; }
    TorkObjEditModel *configModel() const { return m_configModel; }
    QItemSelectionModel *configSelection() const { return m_configSelection; }
    TorkObjEditModel *statusModel() const { return m_statusModel; }
    TorkStatusProxy *statusProxy() const { return m_statusProxy; }
    int state() const { return m_state; }
    QTimer *resizeTimer() { return &m_resizeTimer; }
    QList<int> pendingResizeColumns() const { return m_resizeColumns; }

public slots:
    void processIn(TorkMessage msg) override;
    void setUserLevel(int newUserLevel) override;
    void on_actionScan_triggered(bool checked);
    void on_actionStatus_triggered(bool checked);
    void on_actionBuild_triggered();
    void on_actionConfig_triggered(bool checked);
    void on_actionDelete_triggered();
    void on_actionCut_triggered();
    void on_actionCopy_triggered();
    void on_actionPaste_triggered();
    void setState(int newState);
    void initStatusMonitor();
    void stopStatusMonitor();
    void editorModelDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void editorModelRowsInserted(QModelIndex parent, int first, int last);
    void resizeEditorColumns();

private:
    void showMessagesBox();
    void queueResizeColumns(const QList<int> &columns);

    std::unique_ptr<Ui::TorkContentNetManagerClass> ui;
    QToolBar *m_toolBar = nullptr;
    int m_state = -1;
    QPointer<TorkObjEditModel> m_configModel;
    QPointer<QItemSelectionModel> m_configSelection;
    QPointer<TorkObjEditModel> m_statusModel;
    QPointer<TorkStatusProxy> m_statusProxy;
    QTimer m_resizeTimer;
    QList<int> m_resizeColumns;
};
