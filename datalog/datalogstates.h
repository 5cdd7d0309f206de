#pragma once
// DataLogStates: the state tree of the data logger's worker.
//
//   Root (DataLogRootData)
//     LiveMode (DataLogLiveData)   { LiveIdle, LiveRunning }
//     FileMode (DataLogFileData)   { NotLoaded, Loading (DataLogLoadData),
//                                    Loaded { LoadedTriggersModified },
//                                    FileModeError }
//
// Payloads (fields separated by ",", lines ended by "\n"):
// - TM_DAQ_CONFIG request from the master: a DAQ configuration text; while
//   running it is kept and passed to the slaves (and sent again at every
//   start while the module stays live); otherwise answered with its own text.
// - TM_DAQ_CONFIG answer from the slave: its lines, each rewritten by
//   SamplingConfig::toText, go to the master; a sixth field 1 creates the
//   shared object at once; an empty answer switches every object "Off".
// - TM_DAQ_DATA from the slave: recording lines; those of objects known and
//   not "Off" are stored. Once a second while running the master gets the
//   newest value of each object ('f', 3 decimals) and the id list.
// - TM_DAQ_CONTROL "<sub-command>[,<arguments>]": 1 path (start recording,
//   answer "1"), 2 (stop recording), 3 ids (clear those objects), 4 path
//   (load; progress "4,<chars>,<size>,<percent>", answer
//   "4,<path>,<companion>", failure "4,<reason>"), 4 with TS_CANCEL (cancel
//   a load, echoed), 5 "1"/"0" (file mode / live mode).
// Internal to the data-log library.
#include "core/torkmodworkerwithmacho.h"
#include "datalog/datalogfiles.h"
#include "datalog/datalogrecorder.h"
#include "datalog/datalogtriggercapture.h"
#include "datalog/sampling/samplingconfig.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>

#include <memory>

class TorkModDataLog;

namespace DataLogStates {

// Lines read from a recording per module cycle.
constexpr int kLoadBatchLines = 1000;
constexpr int kSummaryPeriodMs = 1000;
// An object sampled by software that brings no value for this long (and
// three of its periods) is named as delivering nothing.
constexpr int kSilentGraceMs = 10000;
// Tests shorten the grace; 0 restores kSilentGraceMs.
void setSilentGraceForTests(int ms);

struct DataLogRootData {
    QMap<QString, int> sharedIds; // data object id -> shared id
    QMap<QString, SamplingConfig> samplingConfigs; // as the slave last confirmed
    DataLogRecorder recorder; // recording = recorder.isRecording()
    std::unique_ptr<DataLogTriggerCapture> capture;
    bool fileMode = false;
    bool loading = false; // objects created now keep all their samples
    // Live mode: the sampled objects that deliver nothing, and why
    // ("no samples from 001.6077h.00h (abort 06020000h)"); empty when all
    // deliver. Shown after the runtime info.
    QString silentNote;
};

struct DataLogLiveData {
    QString daqConfigText;
    QElapsedTimer summaryTimer;
    // Since the last configuration answer: when each object's last sample
    // came (ms on this clock), and the reason the slave gave for an answer
    // that carried no value, until the next sample.
    QElapsedTimer configTimer;
    QMap<QString, qint64> lastSampleMs;
    QMap<QString, QString> silentReasons;
};

struct DataLogFileData {
    QString logFileName;
    QString errorText;
    TorkMessage loadRequest; // the answers keep its id
};

// The sub-command of a TM_DAQ_CONTROL text (0 for any other message or a
// text that is no number) and its arguments (after the first ",").
int daqControlSubcommand(const TorkMessage &msg);
QString daqControlArgs(const TorkMessage &msg);

struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
    MACHO_STATE(Root)
    using Box = DataLogRootData;
    void entry();
    void cycle() override;

    DataLogRootData &root();
    TorkModDataLog *dataLog();

    // Redoes the trigger set-up from the properties and the runtime info
    // from the base text and the markers.
    void updateTriggersAndInfo(const QString &base);
    void handleSample(const QString &name, const DataLogSample &sample);
    // False when the object could not be claimed (the sample is lost).
    bool storeSample(const QString &name, const DataLogSample &sample);
    // Deletes this logger's shared objects and forgets ids and held samples.
    void clearAllData();
    void clearObjects(const QString &ids);
    void sendSharedIdsList();
    void sendDaqControl(int state, const QString &text, const TorkMessage *request = nullptr);
    // The runtime info shown now (a base text for updateTriggersAndInfo).
    QString runtimeInfoBase();

    // Recording commands of both live states (sub-commands 1, 2, 3).
    void handleRecordingControl(const TorkMessage &msg, const QString &infoBase);
    void startRecording(const TorkMessage &request, const QString &infoBase);
    void stopRecording(const QString &infoBase);
    // A write that failed ends the recording with one TS_FAIL; also writes
    // a batch that is due.
    void checkRecorder(const QString &infoBase);
    void reportRecordingFailure(const QString &prefix, const TorkMessage *request = nullptr);
};

struct LiveMode : Macho::Link<LiveMode, Root> {
    MACHO_STATE(LiveMode)
    using Box = DataLogLiveData;
    void entry();
    void init();
    void exit();

    DataLogLiveData &live();
};

struct LiveIdle : Macho::Link<LiveIdle, LiveMode> {
    MACHO_STATE(LiveIdle)
    void entry();
    void cycle() override;
};

struct LiveRunning : Macho::Link<LiveRunning, LiveMode> {
    MACHO_STATE(LiveRunning)
    void entry();
    void cycle() override;

    // True when the state is left in this cycle.
    bool takeMasterMessages();
    void takeSlaveMessages();
    void takeConfigAnswer(const TorkMessage &msg);
    void takeData(const TorkMessage &msg);
    // "<object id>,<reason>" lines of answers that carried no value.
    void takeProblems(const TorkMessage &msg);
    void sendSummary();
    // Finds the sampled objects that deliver nothing (a reason given, or
    // no sample for three periods and at least the grace) and shows them: the
    // state turns from Running to Busy while any is silent.
    void checkSilentObjects();
    void exit();
};

struct FileMode : Macho::Link<FileMode, Root> {
    MACHO_STATE(FileMode)
    using Box = DataLogFileData;
    void entry();
    void init();

    DataLogFileData &file();
    // The cycle of the four resting file-mode states; the kind picks what a
    // property notice does.
    enum Resting { RestNotLoaded, RestLoaded, RestModified, RestError };
    void restingCycle(Resting kind);
};

struct NotLoaded : Macho::Link<NotLoaded, FileMode> {
    MACHO_STATE(NotLoaded)
    void entry();
    void cycle() override { restingCycle(RestNotLoaded); }
};

struct Loading : Macho::Link<Loading, FileMode> {
    MACHO_STATE(Loading)
    using Box = DataLogLoadData;
    void entry();
    void exit();
    void cycle() override;
};

struct Loaded : Macho::Link<Loaded, FileMode> {
    MACHO_STATE(Loaded)
    void entry();
    void cycle() override { restingCycle(RestLoaded); }
};

struct LoadedTriggersModified : Macho::Link<LoadedTriggersModified, Loaded> {
    MACHO_STATE(LoadedTriggersModified)
    void entry();
    void cycle() override { restingCycle(RestModified); }
};

struct FileModeError : Macho::Link<FileModeError, FileMode> {
    MACHO_STATE(FileModeError)
    void entry();
    void cycle() override { restingCycle(RestError); }
};

} // namespace DataLogStates
