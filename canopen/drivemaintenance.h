#pragma once
// The pure parts of the drive's maintenance states: the payload of a
// download request, the interview scripts of a download, the progress of a
// firmware update in the USB interface device, the interface's storage
// card among the drive roots of the computer, and the synced copy onto it.
#include <QString>
#include <QStringList>

#include <functional>

namespace DriveMaintenance {

// "mode,file": the mode is the text before the first comma, lower-cased and
// trimmed; the file is everything after it, unchanged.
struct DownloadRequest {
    QString mode;
    QString file;
};
DownloadRequest parseDownloadRequest(const QString &payload);

// True when the file name can travel in an "SDODownload" step: the step
// takes the file from one comma field, turns ";" into ":" and ends at a
// line break, so a name holding ";", "," or a control character would make
// the gateway open another file or run steps the name carries.
bool fitsDownloadStep(const QString &file);

// The six interviews of a download (empty where a mode has none). In the
// scripts the node ID and file are filled in; a ":" of the file travels as
// ";".
struct DownloadScripts {
    QString init;
    QString download; // mode "b": the block transfer
    QString slowDownload; // the segmented transfer
    QString postDownload;
    QString abort;
    QString final;
};
DownloadScripts scriptDownloadScripts(int node, const QString &file);
DownloadScripts firmwareDownloadScripts(int node, const QString &file, bool block);

// The update of the USB interface device: waiting for the interface and
// starting it, and the status poll.
QString quendalStartScript(int node);
QString quendalPollScript(int node);
// The percentage shown for a poll count (2 and more): it creeps towards
// 99 and never reaches 100.
int quendalProgress(int updatePolls);

// The base name of the update file: it names the file on the card that is
// deleted and then written, so a name with a path separator or ".." (or an
// empty one) is refused.
bool isSafeUpdateBaseName(const QString &baseName);

// The root folders of the computer's drives. By default the mounted
// volumes in the order the system lists them; tests install their own.
using DriveRootsFunction = std::function<QStringList()>;
void setDriveRootsFunction(DriveRootsFunction function); // empty: the default
QStringList driveRoots();

// The image's path on the interface's card: of the roots whose folder holds
// "<base>.bic", the last one, with "<base>.bin"; empty when none does.
QString quendalTarget(const QStringList &roots, const QString &baseName);

// Copies a file to a target that does not exist yet, every write checked,
// then flushes the target and its folder to the device (the interface reads
// the card itself, past the computer's page cache). False on any failure;
// a partial target is removed.
bool copyFileSynced(const QString &source, const QString &target);

} // namespace DriveMaintenance
