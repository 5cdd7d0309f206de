#pragma once
// TorkContentUiPanel: the content panel of the user panel modules
// ("uipanel", "uipanel_node"). It shows a QML scene that the project keeps
// in its folder (QML2/, migrated from QML/ on first use), ties it through
// the QML bridge to the messages of its module and to a data-object model,
// and has a design mode in which data objects are added, cut, copied,
// pasted, cloned to another node and dropped onto the scene as new UI
// elements. The model and the scene come up on "projectloaded".
#include "app/panel/torkpanel.h"
#include "models/torkdynamicuieditmodel.h"
#include "qmlpanels/torkquickview.h"
#include "qmlpanels/torkquickwidget.h"
#include "qmlpanels/uipanel/torkqmlinterface.h"

#include <QDomDocument>
#include <QItemSelectionModel>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTableView>
#include <QTimer>

class QAction;
class QFrame;
class QGridLayout;
class QLabel;
class QMimeData;
class QPushButton;
class QSplitter;
class QToolBar;
class TorkIdWidget;

class TorkContentUiPanel : public TorkPanel
{
    Q_OBJECT
public:
    explicit TorkContentUiPanel(QWidget *parent = nullptr);
    ~TorkContentUiPanel() override;

    QString saveToProject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    void setupFromProject();
    bool loadQml();
    void attachBridge();
    void startObjectUpdates();
    void stopObjectUpdates();
    void showModuleStatus(int status);

    void setupDataModel();
    void pasteMimeData(const QMimeData *mime);
    void pasteDataObjects(const QString &xml, QPoint position);
    void changeNodeId();
    void queueColumnsForResize(const QList<int> &columns);
    static QList<int> defaultResizeColumns();

    // State for the host program and tests.
    TorkQmlInterface *qmlInterface() { return &m_qmlInterface; }
    TorkDynamicUiEditModel *dataModel() const { return m_dataModel.data(); }
    QTableView *tableView() const { return m_tableView.data(); }
    TorkQuickView *quickView() const { return m_quickView.data(); }
    QWidget *viewContainer() const { return m_viewContainer.data(); }
    TorkQuickWidget *quickWidget() const { return m_quickWidget.data(); }
    QObject *sceneRoot() const { return m_qmlInterface.rootObject(); }
    bool isHostInDesignMode() const;
    QString qmlFileName() const { return m_qmlFileName; }
    bool qmlViewMode() const { return m_qmlViewMode; }
    bool isDesignModeDisallowed() const { return m_designModeDisallowed; }
    bool objectUpdatesRunning() const { return m_objectUpdatesRunning; }
    bool isProjectLoaded() const { return m_projectLoaded; }
    int lastStatus() const { return m_lastStatus; }
    QList<int> columnsToResize() const { return m_columnsToResize; }
    QTimer *resizeTimer() { return &m_resizeTimer; }

public slots:
    void processIn(TorkMessage msg) override;
    void setUserLevel(int newUserLevel) override;
    void setGuiMode(int guiMode) override;
    void designModeToggleForDataTableActions(bool isToggled);
    void showDataToggleForIndexesSelection(bool isToggled);
    void sendUiPanelMsg(TorkMessage msg);
    void qmlRefreshRequired(QString dataObjectId);
    void on_actionDesignRuntimeMode_triggered(bool checked);
    void on_actionReloadQml_triggered();
    void on_actionDelete_triggered();
    void on_actionCut_triggered();
    void on_actionCopy_triggered();
    void on_actionPaste_triggered();
    void on_actionChangeNodeId_triggered();
    void on_actionClone_triggered();
    void on_pushButtonStart_clicked(bool checked);
    void on_pushButtonStop_clicked();
    void lockedNodeIdChanged(QString nodeId);
    void resizeEditorColumns();
    void modelDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void modelRowsInserted(QModelIndex parent, int first, int last);
    // The scene's error when it could not list its elements; an empty
    // text takes it away again.
    void showCollectionError(const QString &error);

private:
    void setupForm();
    QAction *newAction(const char *objectName, const QString &text, const QString &toolTip, const char *icon,
                       bool checkable = false);
    bool isNodePanel() const;
    // The trimmed text of the only element of that name in a project
    // document; empty when there is none, several, or only blanks.
    QString documentValue(const QString &document, const QString &element);
    void takeDownHost(bool &wasDesignMode);
    // Stops the object updates for an edit; true when they were running.
    bool pauseObjectUpdates();
    QModelIndexList selectedCells() const;
    // An integer in 1..127 asked through the prompt service; false when cancelled.
    bool askNodeId(const QString &title, const QString &label, int &nodeId);

    // Form.
    QGridLayout *m_gridLayout = nullptr;
    QFrame *m_frameTools = nullptr;
    QGridLayout *m_gridLayoutToolbar = nullptr;
    QPushButton *m_pushButtonStart = nullptr;
    QPushButton *m_pushButtonStop = nullptr;
    QLabel *m_labelQmlError = nullptr;
    QSplitter *m_splitter = nullptr;
    TorkIdWidget *m_comboBoxId = nullptr;
    QAction *m_actionDesignRuntimeMode = nullptr;
    QAction *m_actionReloadQml = nullptr;
    QAction *m_actionShowData = nullptr;
    QAction *m_actionPaste = nullptr;
    QAction *m_actionCopy = nullptr;
    QAction *m_actionCut = nullptr;
    QAction *m_actionDelete = nullptr;
    QAction *m_actionChangeNodeId = nullptr;
    QAction *m_actionClone = nullptr;
    // Cut for the node panel, whose Change ID and Clone stay hidden.
    QList<QMetaObject::Connection> m_nodeIdActionLinks;

    QPointer<QToolBar> m_toolBar;
    QPointer<QTableView> m_tableView;
    QPointer<TorkDynamicUiEditModel> m_dataModel;
    QPointer<QItemSelectionModel> m_selectionModel;
    QPointer<TorkQuickView> m_quickView;
    QPointer<QWidget> m_viewContainer;
    QPointer<TorkQuickWidget> m_quickWidget;
    TorkQmlInterface m_qmlInterface;
    QString m_qmlFileName = QStringLiteral("TorkUiMain.qml");
    bool m_qmlViewMode = false;
    bool m_designModeDisallowed = false;
    bool m_objectUpdatesRunning = false;
    bool m_projectLoaded = false;
    bool m_showsCollectionError = false;
    int m_lastStatus = -1;
    QList<int> m_columnsToResize;
    QTimer m_resizeTimer;
};
