#pragma once
// TorkDynamicUiEditModel: the object table of the custom user panels, with
// the user panel elements bound to each object in an "Instances" column.
#include "models/torkobjeditmodel.h"

class TorkDynamicUiEditModel : public TorkObjEditModel
{
    Q_OBJECT

public:
    enum { ColInstances = 14, DynamicColumnCount = 15 };

    TorkDynamicUiEditModel(const QDomDocument &document, bool nodeIdLockable, QObject *parent = nullptr);
    ~TorkDynamicUiEditModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
};
