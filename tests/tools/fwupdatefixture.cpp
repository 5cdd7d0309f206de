/*
 * Runs the firmware updater inside the test process against a simulated serial device. SetUp links
 * the device as COM7 in a temporary folder, names that folder in TORKWIN_SERIAL_DIR and starts the
 * simulator thread last; TearDown joins the thread and unsets the variable. Calls of run() belong
 * between the two.
 */
#include "fwupdatefixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

void FwUpdateFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_boot.isValid());
    m_portFolder = path("ports");
    ASSERT_EQ(0, mkdir(m_portFolder.c_str(), 0700));
    ASSERT_EQ(0, symlink(m_boot.slavePath().c_str(), (m_portFolder + "/COM7").c_str()));
    setenv("TORKWIN_SERIAL_DIR", m_portFolder.c_str(), 1);
    m_boot.start();
}

void FwUpdateFixture::TearDown()
{
    m_boot.stop();
    unsetenv("TORKWIN_SERIAL_DIR");
}

std::string FwUpdateFixture::path(const std::string &name) const
{
    return m_dir.path().toStdString() + "/" + name;
}

std::string FwUpdateFixture::writeFile(const std::string &name, const Bytes &bytes) const
{
    const std::string p = path(name);
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

Bytes FwUpdateFixture::firmwareImage(size_t size, const std::string &version)
{
    Bytes image(size);
    // The cast keeps the low 8 bits: the bytes begin 1, 8, 15, and index 37 gives 260, stored as
    // 4.
    for (size_t i = 0; i < size; ++i)
        image[i] = uint8_t(i * 7 + 1);
    const std::string marker = "!Ulvex " + version;
    // With version "3.1" the marker has 10 characters, so an image needs 21 bytes; a shorter one
    // keeps the bare pattern.
    if (size >= 10 + marker.size() + 1) {
        std::copy(marker.begin(), marker.end(), image.begin() + 10);
        image[10 + marker.size()] = 0;
    }
    return image;
}

UpdaterRun FwUpdateFixture::run(const std::vector<std::string> &args, ulfwupdate::FwUpdateSettings settings,
                                const std::function<void(ulfwupdate::FwUpdater &)> &prepare)
{
    UpdaterRun r;
    char *buf = nullptr;
    size_t len = 0;
    std::FILE *out = open_memstream(&buf, &len);
    {
        ulfwupdate::FwUpdater updater(out, settings);
        updater.line().setWriteTap(
            [&r](unsigned baud, const uint8_t *data, size_t n) { r.writes.emplace_back(baud, Bytes(data, data + n)); });
        if (prepare)
            prepare(updater);
        r.exitCode = updater.main(args);
    }
    // buf and len are final only once the stream is closed, and the updater writing to it is
    // already destroyed here.
    std::fclose(out);
    r.output.assign(buf, len);
    std::free(buf);
    return r;
}

Bytes bytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}
