#pragma once
// TorkContentObjEdit: the object dictionary editor ("drive_canopen_objects").
// Bound to a node or drive module, it shows a device description (.xdd) or
// configuration (.xdc) as a tree, collects data objects in an editor table
// and reads, writes, verifies, stores and resets them on the node through
// object-list requests to its module; it never talks to the bus itself.
//
// Transfers go one line at a time through a TorkObjectListQueue, which takes
// only the answer carrying the serial number of its request in flight;
// every object-list answer is still applied to the table. In Synch mode the
// edit model drives its own reads and writes, and Read, Write, Verify,
// Store and Reset stay disabled, shortcuts included. The list is kept in the
// project as the panel document "EditorObjects" (an empty list too); older
// projects hand it over once from the module properties "ObjectList" and
// "ObjectsEdited". Export writes .xdc, .csv, .cdcf and .txt side by side,
// each through a temporary file renamed into place, and reports every file
// it could not write. Every question goes through the prompt service.
#include "app/panel/torkoverlaylabel.h"
#include "app/panel/torkpanel.h"
#include "core/torkmessage.h"
#include "models/torkaccesskeywidget.h"
#include "models/torkdataobjectfilterproxy.h"
#include "models/torkdevicedictmodel.h"
#include "models/torkobjeditmodel.h"

#include <QDomDocument>
#include <QList>
#include <QMessageBox>
#include <QModelIndex>
#include <QPointer>
#include <QTimer>

#include <memory>

class QItemSelectionModel;
class QToolBar;
class TorkObjectListQueue;

namespace Ui {
class TorkContentObjEditClass;
}

class TorkContentObjEdit : public TorkPanel
{
    Q_OBJECT

public:
    explicit TorkContentObjEdit(QWidget *parent = nullptr);
    ~TorkContentObjEdit() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    QString saveToProject() override;
    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    void setDictionaryDocument(QDomDocument document);
    void setEditorDocument(QDomDocument document);
    bool loadDictionary(QString path);
    static QString transferTitle(int kind);
    bool sendObjectList(int kind);
    void abortPendingLists();
    void addToEditor(QModelIndexList dictionaryIndexes);
    QModelIndexList dictionarySourceSelection();
    QModelIndexList editorSourceSelection();
    void editValueCell(QModelIndex index);
    QList<int> standardResizeColumns() const;
    void addResizeColumns(QList<int> columns);
    void exportObjects();

    // An older object-list text (one object a line, fields split by ",",
    // the name after "#") as object-list XML; empty when no line is usable.
    static QString convertObjectList(QString text);

    // For tests and the benchmark.
    QToolBar *toolBar() const { return m_toolBar; }
    TorkDeviceDictModel *dictionaryModel() const { return m_dictModel; }
    TorkObjEditModel *editorModel() const { return m_editModel; }
    TorkDataObjectFilterProxy *dictionaryProxy() const { return m_dictProxy; }
    TorkDataObjectFilterProxy *editorProxy() const { return m_editProxy; }
    TorkOverlayLabel *dictionaryOverlay() const { return m_dictOverlay; }
    TorkOverlayLabel *editorOverlay() const { return m_editOverlay; }
    TorkObjectListQueue *transferQueue() const { return m_queue; }
    QDomDocument dictionaryDocument() const { return m_dictionaryDocument; }
    QTimer *resizeTimer() { return &m_resizeTimer; }
    QList<int> pendingResizeColumns() const { return m_resizeColumns; }
    int moduleState() const { return m_moduleState; }
    int resizePasses() const { return m_resizePasses; }

public slots:
    void setUserLevel(int newUserLevel) override;
    void processIn(TorkMessage msg) override;
    void actionRead();
    void actionWrite();
    void on_actionWrite_triggered(bool checked);
    void on_actionRead_triggered(bool checked);
    void on_actionVerify_triggered(bool checked);
    void on_actionOpen_triggered();
    void on_actionEdit_triggered();
    void on_actionAdd_triggered();
    void on_actionDelete_triggered();
    void on_actionCut_triggered();
    void on_actionCopy_triggered();
    void on_actionPaste_triggered();
    void on_actionStore_triggered();
    void on_actionReset_triggered();
    void on_actionSynch_triggered(bool checked);
    void on_actionDefault_triggered();
    void on_actionExport_triggered();
    void on_treeViewDeviceCfg_doubleClicked(QModelIndex proxyIndex);
    void dictionarySelectionChanged(QModelIndex currentProxy, QModelIndex previousProxy);
    void editorSelectionChanged(QModelIndex currentProxy, QModelIndex previousProxy);
    void setState(int newState);
    void setTableAppearance();
    void searchInDictTextChanged(QString text);
    void searchInEditorTextChanged(QString text);
    void editorModelDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void editorModelRowsInserted(QModelIndex parent, int first, int last);
    void resizeEditorColumns();
    void updateEditorActions();

private:
    void applyObjectListAnswer(const TorkMessage &msg);
    void takeOverOldList(const QString &name, QString value);
    void dropIntoEditor(const QMimeData *mime);
    void uncheckTransferActions();
    bool confirm(const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
                 QMessageBox::StandardButton yes, QMessageBox::StandardButton defaultButton);

    std::unique_ptr<Ui::TorkContentObjEditClass> ui;
    QToolBar *m_toolBar = nullptr;
    QPointer<TorkAccessKeyWidget> m_accessKeyWidget;
    int m_moduleState = 0;
    // The view last worked in (the last to take the focus).
    bool m_dictionaryHasFocus = false;
    bool m_editorHasFocus = false;
    // The transfer under way: its kind, whether a line of it failed, and
    // the notice that ends it when one did.
    int m_transferKind = 0;
    bool m_transferFailed = false;
    QString m_failedNotice;
    QDomDocument m_dictionaryDocument;
    QPointer<TorkDeviceDictModel> m_dictModel;
    QPointer<QItemSelectionModel> m_dictSelection;
    QPointer<TorkObjEditModel> m_editModel;
    QPointer<QItemSelectionModel> m_editSelection;
    QPointer<TorkDataObjectFilterProxy> m_dictProxy;
    QPointer<TorkDataObjectFilterProxy> m_editProxy;
    QPointer<TorkOverlayLabel> m_dictOverlay;
    QPointer<TorkOverlayLabel> m_editOverlay;
    // The waiting lines and the request in flight of Write, Read and Verify.
    TorkObjectListQueue *m_queue = nullptr;
    QList<int> m_resizeColumns;
    QTimer m_resizeTimer;
    int m_resizePasses = 0;
    // Serial numbers of the set-up's requests for the older properties: only
    // their answers take a list over, not those another master asked for.
    QList<TorkMessageId> m_oldListRequests;
};
