#pragma once
// TorkModNetManager: the network manager. Scans the CANopen network for
// node IDs, reads each node's identity, picks a module type per node from
// ProjectTypes and builds the project by asking the main window to add
// those modules. As a status monitor it serves object lists for its panel
// and shows the emergencies of its own node ID.
#include "canopen/torkmodnode.h"

class TorkModNetManager : public TorkModNode
{
    Q_OBJECT
public:
    explicit TorkModNetManager(QObject *parent = nullptr);
    ~TorkModNetManager() override;

    QString autoSlaveTypes() const override;
    bool refusesToBeSlave() const override;
    TorkModuleWorker *createWorker() override;
};
