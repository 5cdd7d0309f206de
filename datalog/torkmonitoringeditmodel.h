#pragma once
// TorkMonitoringEditModel: the table of the data-log panel. The object
// editor's model with two more columns, "Sampling" (attribute
// "monitorMethod") and "Rate" ("monitorInterval"), from which it builds the
// DAQ configuration text sent to the data logger. Only Name, Scaling and
// (unless the model is sampling-locked, as in file mode) Sampling and Rate
// are editable; the Value column shows live values and is never edited here.
#include "models/torkobjeditmodel.h"

class TorkMonitoringEditModel : public TorkObjEditModel
{
    Q_OBJECT
public:
    enum { ColSampling = 14, ColRate = 15, MonitoringColumnCount = 16 };

    TorkMonitoringEditModel(const QDomDocument &document, QObject *parent = nullptr, bool samplingLocked = false);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void cleanExportedElement(QDomElement &element) const override;

    bool isSamplingLocked() const { return m_samplingLocked; }

    // One configuration line per top-level row, each ended by "\n".
    QString daqConfigurationText() const;

    // The value as an integer: 0 (and text that is no number) gives 100,
    // otherwise clamped to 50..60000.
    static int normalizedRate(const QVariant &value);

private:
    const bool m_samplingLocked;
};
