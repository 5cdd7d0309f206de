#pragma once
// TorkModNode: the generic CANopen node module. One module of the project
// stands for one node on the bus: it opens communication through the
// CANopen gateway that the host inserts below it, finds its node ID by a
// scan when none is set, starts and stops on request, and reads, writes and
// verifies object lists. Drive and network manager modules derive from it.
#include "core/torkmodule.h"

class TorkModNode : public TorkModule
{
    Q_OBJECT
public:
    explicit TorkModNode(QObject *parent = nullptr);
    ~TorkModNode() override;

    QString autoSlaveTypes() const override;
    bool checkProperty(const QString &key, QString &value) override;
    TorkModuleWorker *createWorker() override;
};
