#pragma once
// The maintenance side of the simulated CiA 402 drive (SimCia402Drive): its
// bootloader, its script loader and, on the T9 variant, the firmware update
// that the USB interface device runs from its storage card. Internal to
// the drive: its hooks call in under the device's lock.
#include "support/simcanopendevice.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

// What the simulated T9 update does once 3403h.6 is written 1.
struct SimT9Update {
    QString cardFolder; // the interface's card; empty: no card
    QString baseName = QStringLiteral("quendalupdate"); // the image is <base>.bin on the card
    QByteArray expectedImage; // what a good image holds
    int runningPolls = 3; // polls answered 1 first; -1: never ends
    int endState = 0; // 0: 2 for a good image, 3 otherwise; else this
    QByteArray text; // printed as FF50h emergencies when it starts
    int statusDelayMs = 0; // 3403h.7 unanswered this long after its first read
};

struct SimDriveMaintenance {
    static constexpr quint32 ApplicationDeviceType = 0x00020192;
    static constexpr quint32 BootloaderDeviceType = 0x10000000;

    void install(SimCanOpenDevice &device, bool t9);
    // After a stored write; true when the object was one of these.
    bool written(SimCanOpenDevice::Table &t, quint16 index, quint8 sub);
    // Before a read is served.
    void read(SimCanOpenDevice::Table &t, quint16 index, quint8 sub);
    // NMT reset or power cycle: the application starts.
    void reset(SimCanOpenDevice::Table &t);
    // A firmware image as the bootloader takes it: records of a 16-byte
    // header whose bytes 8..11 hold the data length (little-endian), then
    // the data (a pattern that differs from record to record).
    static QByteArray firmwareImage(int records, int dataBytes);
    // FF50h emergencies of printed text, five bytes each.
    static QVector<CanFrameRecord> printFrames(const SimCanOpenDevice::Table &t, const QByteArray &text);

    bool t9 = false;
    bool inBootloader = false;
    QByteArray collected; // records written to 1F50h.1 since the last erase (3)
    QByteArray flashed; // collected, as it stood at the finish (131)
    QList<int> programControl; // every value written to 1F51h.1
    int applicationStarts = 0;

    bool scriptLoading = false;
    QByteArray scriptCollected;
    QByteArray scriptImage; // the chunks of the last complete download
    int scriptDownloads = 0;
    bool scriptRunning = false;
    QByteArray scriptOutput; // printed when the script starts
    int scriptError = 0; // PyMite code of a 6200h emergency at start; 0 none

    SimT9Update update;
    bool updateRunning = false;
    int updateState = 0;
    int pollsLeft = 0;
    QByteArray updateImage; // what the update read from the card at its start
    bool updateImageRead = false;
    QElapsedTimer statusTimer;
};
