#pragma once
// The ground of a vendor-library driver suite: the program folder with the
// stand-in library, the library as the test itself loaded it (so its state
// outlives the driver's own loads and unloads) and the driver under test,
// made on first use and gone before the library.
#include "vendorfolder.h"

#include <gtest/gtest.h>

#include <memory>

template <class Driver>
class VendorDriverTest : public ::testing::Test
{
protected:
    // Installs a built stand-in at `relativePath` below the folder and
    // loads it from `loadPath`, where the driver's loader will find it.
    void installAndLoad(const QString &built, const QString &relativePath, const QString &loadPath)
    {
        ASSERT_TRUE(m_folder.install(built, relativePath));
        m_library = std::make_unique<LoadedLibrary>(loadPath, true);
        ASSERT_TRUE(m_library->isLoaded());
    }

    void TearDown() override
    {
        m_driver.reset();
        m_library.reset();
    }

    Driver &driver()
    {
        if (!m_driver)
            m_driver = makeDriver();
        return *m_driver;
    }
    virtual std::unique_ptr<Driver> makeDriver() { return std::make_unique<Driver>(); }

    VendorFolder m_folder;
    std::unique_ptr<LoadedLibrary> m_library;
    std::unique_ptr<Driver> m_driver;
};
