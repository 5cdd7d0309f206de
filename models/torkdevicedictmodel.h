#pragma once
// TorkDeviceDictModel: the object dictionary of a device description (.xdd)
// or configuration (.xdc). Objects are prepared lazily, the first time their
// Default cell is shown or they are dragged: values and limits that the file
// keeps in its parameter list are copied into the object, and a UI format
// text (torkUiFormat) is derived once. Objects without a data type or
// access of their own take them from their parameter as soon as either is
// shown. Element names are compared by local name, so prefixed files
// ("q2:CANopenObject") read the same.
#include "models/torkdevicedescmodel.h"

#include <QHash>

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

    // Values, limits, data type and access of the object's parameter (named
    // by its uniqueIDRef) that the object does not carry itself.
    void mergeParameterValues(const QModelIndex &index) const;
    // Only the data type and access; they decide what a row shows and which
    // lines a read or write can build.
    void mergeTypeAndAccess(const QModelIndex &index) const;
    void buildUiFormat(const QModelIndex &index) const;

protected:
    // The parameter of that uniqueID in the first parameter list; null when
    // there is none.
    QDomElement parameterOf(const QString &reference) const;
    QDomElement referencedParameter(const QDomElement &object) const;

private:
    mutable QHash<QString, QDomElement> m_parameters;
    mutable bool m_parametersIndexed = false;
};
