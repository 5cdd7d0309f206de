#pragma once
// TorkObjEditModel: the editable object table of the drive panels. Values,
// status, comments and scalings are attributes of the object elements, so
// the document carries them. Values show scaled by a per-row formula and
// are converted back on edit; a value keeps the radix it was written in.
//
// The model never talks to a module itself: it emits object-list requests
// (objectUpdateOut) and takes the module's answers (objectUpdateIn), one
// request outstanding at a time, matched by serial number. In the automatic
// mode it reads objects periodically and writes edits by itself, as the
// "updates" key of each row's UI format says.
#include "core/torkmessage.h"
#include "models/torkdevicedescmodel.h"

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

class QSignalMapper;
class TorkScaling;

class TorkObjEditModel : public TorkDeviceDescModel
{
    Q_OBJECT

public:
    enum { ColStatus = 10, ColUiFormat = 11, ColComment = 12, ColScaling = 13, EditColumnCount = 14 };

    TorkObjEditModel(const QDomDocument &document, bool nodeIdLockable, QObject *parent = nullptr);
    ~TorkObjEditModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Status attributes stay behind when rows leave the model.
    void cleanExportedElement(QDomElement &element) const override;

    // The row's scaling record, cached per formula text; none without one.
    const TorkScaling *scalingOf(const QModelIndex &index) const;
    void setColumnReadOnly(int column, bool readOnly);
    void copyDefaultValues(const QModelIndexList &indexes);
    QString csvText(const QModelIndexList &indexes) const;
    QByteArray conciseDcfBytes(const QModelIndexList &indexes) const;
    // The rows as a write request text, without touching their status.
    QString writeListText(const QModelIndexList &indexes);

    // Request text of kind TM_OBJLIST_WRITE, _READ or _VERIFY; the rows are
    // marked as started.
    QString objectListText(const QModelIndexList &indexes, int kind, bool silent);
    QString buildObjectList(const QModelIndexList &indexes, int kind, bool silent, bool mark);
    void applyObjectListAnswer(const QString &text, int kind, bool failed);

    bool isAutoUpdate() const { return m_autoUpdate; }
    int globalUpdateInterval() const { return m_globalUpdateInterval; }
    TorkMessage currentRequest() const { return m_currentRequest; }
    // Read interval of a periodically read object (tests and panels).
    int objectInterval(const QString &dataObjectId) const { return m_objectIntervals.value(dataObjectId, -1); }
    QTimer *objectTimer(const QString &dataObjectId) const { return m_objectTimers.value(dataObjectId); }

    static QString kindWord(int kind);

signals:
    void objectUpdateOut(TorkMessage msg);

public slots:
    void initObjectUpdate();
    void stopObjectUpdate();
    void setGlobalUpdateInterval(int msec);
    void readObject(QString dataObjId);
    void processPendingReadWriteRequest();
    void objectUpdateIn(TorkMessage msg);

protected:
    void setupObjectUpdates(int firstRow, int rowCount, bool enable);
    void armObjectTimer(const QString &dataObjectId, bool afterError, bool watchdog);

private:
    bool rowIsWritable(const QModelIndex &index) const;
    void setRowStatus(const QModelIndex &index, int code, const QString &text, bool timeStamp);
    void sendRequest(int kind, const QModelIndexList &rows);

    QIcon m_iconGreen;
    QIcon m_iconYellow;
    QIcon m_iconRed;
    QIcon m_iconScaled;
    QMap<int, bool> m_readOnlyColumns;
    mutable QMap<QString, TorkScaling *> m_scalings;

    bool m_autoUpdate = false;
    QHash<QString, QPointer<QTimer>> m_objectTimers;
    QHash<QString, int> m_objectIntervals;
    // Persistent: a row removed while it waits must not leave an index to
    // freed items behind.
    QHash<QString, QPersistentModelIndex> m_pendingReads;
    QHash<QString, QPersistentModelIndex> m_pendingWrites;
    TorkMessage m_currentRequest;
    QTimer m_writeTimer;
    QTimer m_readTimer;
    QPointer<QSignalMapper> m_signalMapper;
    int m_globalUpdateInterval = 0;
    int m_staggerMs = 0;
};
