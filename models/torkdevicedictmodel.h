#pragma once
// TorkDeviceDictModel: the object dictionary of a device description (.xdd)
// or configuration (.xdc). Objects are prepared lazily, the first time their
// Default cell is shown or they are dragged: values and limits that the file
// keeps in its parameter list are copied into the object, and a UI format
// text (torkUiFormat) is derived once.
#include "models/torkdevicedescmodel.h"

class TorkDeviceDictModel : public TorkDeviceDescModel
{
    Q_OBJECT

public:
    enum { ColSubNumber = 10, DictColumnCount = 11 };

    explicit TorkDeviceDictModel(const QDomDocument &document, QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    // The dictionary itself never changes by a drop.
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    void mergeParameterValues(const QModelIndex &index) const;
    void buildUiFormat(const QModelIndex &index) const;
};
