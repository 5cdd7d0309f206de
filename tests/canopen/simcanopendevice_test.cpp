// The simulated CANopen device on its own: frames in, frames out, for the
// cases that the gateway never produces (toggle and sequence errors from
// the client side, unknown commands).
#include "support/simcanopendevice.h"

#include <gtest/gtest.h>

// Requests to node 5 arrive on 605h (600h + 5) and its answers leave on 585h (580h + 5). The last
// four bytes of an abort hold its code, low byte first: "00 00 03 05" is 05030000h, the toggle
// error.
TEST(SimCanOpenDevice, ServerSideErrors)
{
    struct Row {
        const char *name;
        // The two lists may differ in length, since an ignored frame adds nothing to the answers.
        QStringList sent;
        QStringList answered;
    };
    const Row rows[] = {
        {"download segment with the wrong toggle",
         {"605h,8,21 00 20 00 0A 00 00 00", "605h,8,10 61 62 63 64 65 66 67"},
         {"585h,8,60 00 20 00 00 00 00 00", "585h,8,80 00 20 00 00 00 03 05"}},
        {"upload segment with the wrong toggle",
         {"605h,8,40 08 10 00 00 00 00 00", "605h,8,70 00 00 00 00 00 00 00"},
         {"585h,8,41 08 10 00 0A 00 00 00", "585h,8,80 08 10 00 00 00 03 05"}},
        {"segment without a transfer", {"605h,8,00 00 00 00 00 00 00 00"}, {"585h,8,80 00 00 00 01 00 04 05"}},
        {"unknown command specifier", {"605h,8,E0 00 10 00 00 00 00 00"}, {"585h,8,80 00 10 00 01 00 04 05"}},
        {"block segment out of sequence",
         {"605h,8,C2 00 20 00 0A 00 00 00", "605h,8,02 01 02 03 04 05 06 07"},
         {"585h,8,A0 00 20 00 02 00 00 00", "585h,8,80 00 20 00 03 00 04 05"}},
        {"frames of other nodes and remote frames are ignored", {"606h,8,40 00 10 00 00 00 00 00"}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new bus and device for each row, so a transfer that one row leaves open cannot change
        // the answers in the next.
        SimCanOpenBus bus;
        auto device = std::make_shared<SimCanOpenDevice>(5);
        device->setObject(0x2000, 0, "x");
        // Ten characters don't fit into the four bytes of an expedited answer, so reading this
        // object starts a segmented upload with size 0Ah.
        device->setObject(0x1008, 0, "Drive 0815");
        bus.addDevice(device);
        QStringList answered;
        for (const QString &text : row.sent)
            for (const CanFrameRecord &f : bus.handle(SimCanOpenBus::frame(text)))
                answered.append(SimCanOpenBus::frameText(f));
        EXPECT_EQ(answered, row.answered);
    }
}
