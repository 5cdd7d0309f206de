#pragma once
// TorkDeviceConfigModel: turns a device description into a device
// configuration (.xdc): the profile body is stamped with the file
// information and the edited objects' actual values are stored at the
// object and in the parameter list. Works on the description's document.
#include "models/torkdevicedictmodel.h"

#include <QDateTime>

class TorkDeviceConfigModel : public TorkDeviceDictModel
{
    Q_OBJECT

public:
    explicit TorkDeviceConfigModel(const QDomDocument &document, QObject *parent = nullptr);

    void setFileInfo(const QString &targetPath, const QDateTime &time);
    // The actual values of the listed rows of `source` (every top-level row
    // for an empty list), written into this model's document.
    void storeActualValues(const TorkDeviceDescModel &source, const QModelIndexList &indexes);
};
