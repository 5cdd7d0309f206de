#pragma once
// TorkContentNodeConfig: the parameter editor of a CANopen node
// ("nodeconfig"). It shows a fixed list of the node's parameters in a table
// with the value editor for the current row below it. The list is built in
// design mode by dropping objects from an object editor list and kept in
// the project as the panel document "SetupObjects"; the edit mode (0 to 3)
// decides how much of the list a Read or Write covers and whether a write is
// stored, and is kept as "EditModeDoc". Older projects hand both over once
// from the module properties "NodeObjects", "ReadOnly" and "EditMode", which
// are then cleared.
//
// Reads and writes are object-list requests to the module. In mode 0 they
// go one line at a time through a TorkObjectListQueue; in modes 1 to 3 as
// one request for the whole list. Only the answer to the panel's own
// request in flight paces a transfer or ends it; every object-list answer
// is applied to the table. Read and Write exclude each other, and their
// shortcuts follow the actions' visibility and enabled state. A factory
// reset answered while a list mode is on (from this panel or any other
// master) is followed by a read of the whole list. An empty "NodeObjects"
// never replaces a list the panel holds. Every question goes through the
// prompt service.
#include "app/panel/torkoverlaylabel.h"
#include "app/panel/torkpanel.h"
#include "core/torkmessage.h"
#include "models/torkaccesskeywidget.h"
#include "models/torkobjeditmodel.h"

#include <QAction>
#include <QDomDocument>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QTimer>

#include <memory>

#include <QItemSelectionModel>
class QToolBar;
class TorkEditorWidget;
class TorkObjectListQueue;

namespace Ui {
class TorkContentNodeConfigClass;
}

class TorkContentNodeConfig : public TorkPanel
{
    Q_OBJECT

public:
    explicit TorkContentNodeConfig(QWidget *parent = nullptr);
    ~TorkContentNodeConfig() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    QString saveToProject() override;
    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    void setParameterDocument(QDomDocument document);
    void normalizeUiFormats(int first, int last);
    QModelIndexList selectedParameterIndexes();
    bool sendObjectList(int kind);
    void abortPendingLists();
    QList<int> parameterResizeColumns() const;
    void addResizeColumns(QList<int> columns);
    void setState(int state);

    // For tests.
    QToolBar *toolBar() const { return m_toolBar; }
    TorkObjEditModel *parameterModel() const { return m_model; }
    QItemSelectionModel *selectionModel() const { return m_selection; }
    TorkEditorWidget *valueEditor() const;
    TorkOverlayLabel *overlay() const { return m_overlay; }
    TorkAccessKeyWidget *accessKeyWidget() const { return m_accessKeyWidget; }
    TorkObjectListQueue *transferQueue() const { return m_queue; }
    int editMode() const { return m_editMode; }
    int moduleState() const { return m_moduleState; }
    QTimer *resizeTimer() { return &m_resizeTimer; }
    // The wait between a factory reset's answer and the read that follows.
    QTimer *resetReadTimer() { return &m_resetReadTimer; }
    // The whole-list request of modes 1 to 3 whose answer is awaited.
    TorkMessage listRequest() const { return m_listRequest; }

public slots:
    void processIn(TorkMessage msg) override;
    void setUserLevel(int newUserLevel) override;
    void actionRead();
    void actionWrite();
    void on_actionWrite_triggered(bool checked);
    void on_actionRead_triggered(bool checked);
    void on_actionStore_triggered();
    void on_actionReset_triggered();
    void on_actionToggleDesignMode_triggered(bool checked);
    void on_actionPaste_triggered();
    void on_actionCopy_triggered();
    void on_actionCut_triggered();
    void on_actionDelete_triggered();
    void modelDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void modelRowsInserted(QModelIndex parent, int first, int last);
    void resizeEditorColumns();
    void setEditMode(int editMode);
    void designModeToggled(bool toggled);
    void updateActions();

private:
    void takeProperty(const QString &name, const QString &value);
    void dropIntoModel(const QMimeData *mime);
    void sendListRequest(int kind, const QString &text);
    void uncheckTransferActions();
    void selectValueOfRow(int row);
    bool confirm(const QString &title, const QString &text);

    std::unique_ptr<Ui::TorkContentNodeConfigClass> ui;
    QToolBar *m_toolBar = nullptr;
    QPointer<QAction> m_designSeparator;
    QPointer<TorkAccessKeyWidget> m_accessKeyWidget;
    QPointer<TorkObjEditModel> m_model;
    QPointer<QItemSelectionModel> m_selection;
    QPointer<TorkOverlayLabel> m_overlay;
    int m_editMode = 0;
    int m_moduleState = 0;
    // Mode 0: the waiting lines and the line in flight.
    TorkObjectListQueue *m_queue = nullptr;
    // Modes 1 to 3: the whole-list request in flight.
    TorkMessage m_listRequest;
    QList<int> m_resizeColumns;
    QTimer m_resizeTimer;
    QTimer m_resetReadTimer;
};
