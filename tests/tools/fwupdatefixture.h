#pragma once
// A port folder with COM7 linked to the slave of a simulated bootloader,
// and the updater run in-process against it.
#include "simulatedbootloader.h"
#include "tools/ul_fw_update/fwupdater.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct UpdaterRun {
    int exitCode = 0;
    std::string output;
    // Every write call: the line speed and the bytes the driver took.
    std::vector<std::pair<unsigned, Bytes>> writes;
};

class FwUpdateFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string &name) const;
    std::string writeFile(const std::string &name, const Bytes &bytes) const;
    // size bytes of a counting pattern with "!Ulvex <version>" and NUL at offset 10.
    static Bytes firmwareImage(size_t size, const std::string &version = "3.1");

    UpdaterRun run(const std::vector<std::string> &args, ulfwupdate::FwUpdateSettings settings = {},
                   const std::function<void(ulfwupdate::FwUpdater &)> &prepare = {});

    QTemporaryDir m_dir;
    std::string m_portFolder;
    SimulatedBootloader m_boot;
};

Bytes bytesOf(const std::string &text);
