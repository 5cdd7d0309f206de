#pragma once
// TorkContentDataLog: the content panel "datalog" of a data logger. In live
// mode it collects the data objects to be sampled in a table (dropped or
// pasted from the object editor), sends their DAQ configuration to the
// logger whenever it changes (and again after every start), shows the
// newest values, records to a file whose name may carry the date and time,
// writes the recording's companion XML, and creates plot modules. In file
// mode it opens a recording, follows the load and shows the recorded
// objects from the companion.
//
// The panel never reads samples except the first sample of each series when
// it creates a plot, and it writes the Scaling column's text into the shared
// objects (the plots read it there). Every question goes through the prompt
// service.
#include "app/panel/torkoverlaylabel.h"
#include "app/panel/torkpanel.h"
#include "datalog/torkmonitoringeditmodel.h"
#include "datalog/torknewplotconfigurationdata.h"
#include "datalog/torknewplotdialog.h"

#include <QDateTime>
#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPointer>
#include <QTimer>

#include <functional>

class QAction;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QShortcut;
class QTableView;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TorkMonitorEditItemDelegate;

// Reads a companion XML: an encoding declaration is honoured; a file
// without one whose bytes are not valid UTF-8 (as earlier versions wrote
// it) is read as Latin-1. False with a reason when it cannot be read or
// parsed.
bool readCompanionXml(const QString &path, QDomDocument &document, QString *errorText = nullptr);

class TorkContentDataLog : public TorkPanel
{
    Q_OBJECT
public:
    explicit TorkContentDataLog(QWidget *parent = nullptr);
    ~TorkContentDataLog() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;
    QString saveToProject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    bool isLiveMode() const { return m_liveMode; }
    TorkMonitoringEditModel *monitoringModel() const { return m_monitoringModel; }
    TorkMonitoringEditModel *recordingModel() const { return m_recordingModel; }
    TorkNewPlotDialog *newPlotDialog() const { return m_newPlotDialog; }
    TorkOverlayLabel *overlayLabel() const { return m_overlayLabel; }
    QToolBar *toolBar() const { return m_toolBar; }
    QMap<QString, int> sharedObjectIds() const { return m_sharedObjectIds; }
    QString lastConfigText() const { return m_lastConfigText; }
    QString recordingsFolder() const { return m_recordingsFolder; }
    QString recordingFile() const { return m_recordingFile; }
    QString companionPath() const { return m_companionPath; }
    QString recordingPathPattern() const { return m_recordingPathPattern; }
    QString lastOpenedFile() const { return m_lastOpenedFile; }

    // The clock that fills "DATETIME" in recording paths (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // The proposal (trimmed; "Plot" when empty) when no module below the
    // panel's module has that label, else the first free "<proposal> <n>".
    QString uniquePlotTitle(const QString &proposal);

public slots:
    void processIn(TorkMessage msg) override;
    void on_actionStart_triggered();
    void on_actionStop_triggered();
    void on_actionRecord_triggered();
    void on_toolButtonSelectRecordingPath_clicked();
    void on_actionDelete_triggered();
    void on_actionCut_triggered();
    void on_actionCopy_triggered();
    void on_actionPaste_triggered();
    void on_actionNewPlot_triggered();
    void actionOpenTriggered(QString pathToLoad = QString());
    void on_actionCancel_triggered();
    void on_actionClearMeasurements_triggered();
    void on_actionReloadRecording_triggered();
    void on_actionToggleLiveMode_triggered();
    void recordingToggled(bool isChecked);
    void on_tableViewMonitoringConfig_doubleClicked(QModelIndex index);
    void plotConfigured(QString title, QList<TorkNewPlotConfigurationData> configurations);
    void modelRowsInserted(QModelIndex parent, int start, int end);
    void monitoringDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void updateActions();

private:
    void setupForm();
    QAction *newAction(const char *name, const QString &text, const QString &toolTip, const QString &icon,
                       bool checkable);
    void setRuntimeStatus(int status);
    void updateMonitoringColumns();
    void pushConfiguration();
    // Writes the companion of the running recording; a failure is shown in
    // the state line and, when asking, through the prompt service.
    void saveRecordingDocument(bool ask = true);
    void setLiveMode(bool live);
    void loadMonitoringModel(const QDomDocument &document);
    void rebuildRecordingModel();
    void refreshSharedScalings();
    void updateSharedScaling(const QModelIndex &index);
    void openNewPlotDialog(const QString &preselectedId);
    void handleDaqControl(const TorkMessage &msg);
    // The recording loaded but its companion XML did not: says so and
    // offers Open and Live Mode again.
    void companionFailed(const QString &companion, const QString &reason);
    void fitColumnsSoon();
    void recordingFailed(const QString &reason);
    void showLiveValues(const QString &text);
    void takeSharedIds(const QString &text);
    // The path as the text field shows it: relative to the current folder
    // when it lies in or below it.
    static QString shownPath(const QString &path);

    bool m_liveMode = false;
    QPointer<TorkMonitoringEditModel> m_monitoringModel;
    QPointer<TorkMonitoringEditModel> m_recordingModel;
    TorkMonitorEditItemDelegate *m_delegate = nullptr;
    QMap<QString, int> m_sharedObjectIds;
    QString m_lastConfigText;
    QString m_lastSharedIdsText;
    bool m_hasStatus = false;
    int m_lastStatus = 0;
    QString m_recordingsFolder;
    QString m_recordingPathPattern;
    QString m_recordingFile;
    QString m_companionPath;
    QString m_lastOpenedFile;
    QPointer<TorkNewPlotDialog> m_newPlotDialog;
    QPointer<TorkOverlayLabel> m_overlayLabel;
    QToolBar *m_toolBar = nullptr;
    QList<QShortcut *> m_shortcuts;
    std::function<QDateTime()> m_clock;
    // Fits the columns to their contents a while after the table changed:
    // a header that did so on every change would measure the rows anew for
    // each value of a summary.
    QTimer m_columnsTimer;

    QAction *m_actionStart = nullptr;
    QAction *m_actionStop = nullptr;
    QAction *m_actionRecord = nullptr;
    QAction *m_actionOpen = nullptr;
    QAction *m_actionDelete = nullptr;
    QAction *m_actionCopy = nullptr;
    QAction *m_actionPaste = nullptr;
    QAction *m_actionNewPlot = nullptr;
    QAction *m_actionCut = nullptr;
    QAction *m_actionCancel = nullptr;
    QAction *m_actionClearMeasurements = nullptr;
    QAction *m_actionReloadRecording = nullptr;
    QAction *m_actionToggleLiveMode = nullptr;
    QGridLayout *m_toolbarLayout = nullptr;
    QLabel *m_labelState = nullptr;
    QLineEdit *m_state = nullptr;
    QLabel *m_labelRecordingPath = nullptr;
    QLineEdit *m_recordingPath = nullptr;
    QToolButton *m_selectRecordingPath = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QTableView *m_table = nullptr;
};
