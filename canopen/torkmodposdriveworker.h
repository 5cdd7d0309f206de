#pragma once
// The worker of TorkModPosDrive: runs the drive's state tree, whose root is
// TorkNodeStates::DriveRoot, and keeps the drive's numbers and flags that
// outlive DriveRoot's box.
#include "canopen/drivestates.h"
#include "canopen/torkmodnodeworker.h"

class TorkModPosDriveWorker : public TorkModNodeWorker
{
    Q_OBJECT
public:
    explicit TorkModPosDriveWorker(TorkModule *module);
    // Ends the machine first: exit actions still use the drive's data.
    ~TorkModPosDriveWorker() override;

    Macho::StateTarget rootState() const override;
    TorkNodeStates::DriveData &driveData() { return m_data; }

private:
    TorkNodeStates::DriveData m_data;
};
