#pragma once
// The CAN monitor panel ("canmonitor"): every frame that passes its CAN
// interface module in a bounded table, recording to trace files, opening
// them again, copy and paste as text, and filtering and searching with the
// filter language of TorkCanMonFilterProxy. It binds on the module's slave
// side, where the transmitted frames arrive too; its filter list lives in
// the module's properties "MonitorFilter0" to "MonitorFilter19".
#include "app/panel/torkpanel.h"
#include "can/monitor/torkcanmonfilterproxy.h"
#include "can/monitor/torkmonitortablemodel.h"

#include <QDateTime>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QFile;
class QPushButton;
class QTableView;
class QTextCodec;
class QTimer;
class QToolBar;
class QToolButton;

class TorkContentCanmonitor : public TorkPanel
{
    Q_OBJECT
public:
    static constexpr int MaxFilters = 20;
    // Frames go to the trace file in batches: the batch is written at once
    // this long after its first frame, or when it has grown this large.
    static constexpr int TraceFlushMs = 200;
    static constexpr int TraceBatchBytes = 256 * 1024;
    // The filter box shows at least this many characters.
    static constexpr int FilterVisibleChars = 40;

    explicit TorkContentCanmonitor(QWidget *parent = nullptr);
    ~TorkContentCanmonitor() override;

    QString saveToProject() override;
    bool connectsAsMaster() override { return false; }
    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    TorkMonitorTableModel *tableModel() const { return m_model.data(); }
    TorkCanMonFilterProxy *filterProxy() const { return m_proxy.data(); }
    QString traceFolder() const { return m_traceFolder; }
    // The file being recorded; empty while not recording.
    QString traceFilePath() const;
    bool isTracing() const;
    // The clock that fills in DATETIME (the current time unless set).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

public slots:
    void processIn(TorkMessage msg) override;
    void on_actionPause_triggered(bool checked);
    void on_actionRecord_triggered(bool checked);
    void actionPauseTriggered();
    void actionRecordTriggered();
    void on_actionFind_triggered(bool checked);
    void on_actionCopy_triggered();
    void on_actionDelete_triggered();
    void on_actionPaste_triggered();
    void on_actionOpen_triggered();
    void on_toolButtonTraceFile_clicked();
    void on_pushButtonSetFilter_clicked(bool checked);
    void on_pushButtonFilterAuto_clicked();
    void on_pushButtonFindNext_clicked();
    void tracingToggled(bool isChecked);
    void on_comboBoxFilter_currentIndexChanged(int index);
    void filterEditingFinished();
    void scrollBarValueChanged(int newVal);
    void userManipulatedScrollbar();
    void startTrace();
    void stopTrace();
    void updateScrollPos();
    void selectedRowChanged(QModelIndex index);

private:
    void applyFilter(const QString &text);
    void applyEditedFilter();
    void setPaused(bool paused);
    void makeLastRowCurrent();
    void traceFrame(const TorkMessage &msg);
    void queueTrace(const QString &text);
    void traceQueued();
    bool flushTrace();
    void failTrace(const QString &message);
    void closeTrace(bool reportFailure);

    QPointer<TorkMonitorTableModel> m_model;
    QPointer<TorkCanMonFilterProxy> m_proxy;

    QAction *m_actionFind = nullptr;
    QAction *m_actionRecord = nullptr;
    QAction *m_actionPause = nullptr;
    QAction *m_actionCopy = nullptr;
    QAction *m_actionDelete = nullptr;
    QAction *m_actionPaste = nullptr;
    QAction *m_actionOpen = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_labelTracefile = nullptr;
    QLineEdit *m_lineEditTracefile = nullptr;
    QToolButton *m_toolButtonTraceFile = nullptr;
    QGroupBox *m_groupBoxFilter = nullptr;
    QComboBox *m_comboBoxFilter = nullptr;
    QPushButton *m_pushButtonSetFilter = nullptr;
    QPushButton *m_pushButtonFilterAuto = nullptr;
    QPushButton *m_pushButtonFindNext = nullptr;
    QTableView *m_tableView = nullptr;

    QString m_lastAppliedFilter;
    QString m_traceFolder;
    QString m_traceName;
    // The named file, opened for appending: what was recorded is on disk
    // as it is recorded, so a crash loses at most the batch not yet
    // written. Each batch goes out in one unbuffered write.
    std::unique_ptr<QFile> m_traceFile;
    QByteArray m_traceBatch;
    QTimer *m_traceTimer = nullptr;
    QTextCodec *m_traceCodec = nullptr;
    QString m_lastOpenedTrace;
    bool m_filtersChanged = false;
    bool m_loading = false;
    QPersistentModelIndex m_selectedRow;
    bool m_userScrolled = false;
    std::function<QDateTime()> m_clock;
};
