#pragma once
// Ports of the core library on pseudo-terminals linked as COMn into a
// temporary port folder.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

#include "serialterm/core/svcorefn.h"
#include "serialterm/core/testhooks.h"
#include "support/ptypair.h"

class SioPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setenv("TORKWIN_SERIAL_DIR", m_dir.path().toLocal8Bit().constData(), 1);
    }

    void TearDown() override
    {
        for (int p = 0; p < 256; ++p) {
            if (sio::testing::portView(p).open)
                SioDone(p);
            sio::testing::setModemLines(p, -1);
            sio::testing::setSpeedLimit(p, 0);
            sio::testing::stopIoLog(p);
        }
        libRXQueueErase();
        for (int q = 0; q < 5; ++q)
            libTXQueueErase(q);
        unsetenv("TORKWIN_SERIAL_DIR");
    }

    std::string portDir() const { return m_dir.path().toStdString(); }

    // A new pseudo-terminal linked as COM<port + 1>.
    PtyPair &attach(int port)
    {
        m_ptys.push_back(std::make_unique<PtyPair>());
        PtyPair &p = *m_ptys.back();
        EXPECT_TRUE(p.isValid());
        EXPECT_TRUE(p.linkAs(portDir(), "COM" + std::to_string(port + 1)));
        return p;
    }

    // Opens port at 115200 8N1 without flow control on a new pty.
    PtyPair &openPort(int port, int dataBits = 8)
    {
        PtyPair &p = attach(port);
        EXPECT_EQ(0, SioResetExt(port, 4096, 4096, 115200, 0, 0, dataBits, 0, 0));
        return p;
    }

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<PtyPair>> m_ptys;
};
