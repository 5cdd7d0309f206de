// One fuzz target's seeds and kept regression inputs, each run through the
// target's entry function as its own test. A crash, a failed invariant or a
// sanitizer report fails that file's test; the run also proves that the
// target has seeds at all.
#include "fuzz/fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct ReplayInput {
    std::string testName;
    QString path;
};

// Test names must be C identifiers: other characters become '_', and a
// name met twice gets a number.
std::string testNameFor(const char *kind, const QString &fileName, std::set<std::string> &used)
{
    std::string base = kind;
    base += '_';
    for (QChar c : fileName)
        base += (c.isLetterOrNumber() && c.unicode() < 128) ? char(c.unicode()) : '_';
    std::string name = base;
    for (int n = 2; used.count(name); ++n)
        name = base + '_' + std::to_string(n);
    used.insert(name);
    return name;
}

std::vector<ReplayInput> replayInputs()
{
    std::vector<ReplayInput> inputs;
    std::set<std::string> used;
    const struct {
        const char *kind;
        const char *dir;
    } folders[] = {{"seed", TORKWIN_FUZZ_SEED_DIR}, {"regression", TORKWIN_FUZZ_REGRESSION_DIR}};
    for (const auto &folder : folders) {
        const QFileInfoList files =
            QDir(QString::fromUtf8(folder.dir)).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &file : files)
            inputs.push_back({testNameFor(folder.kind, file.fileName(), used), file.absoluteFilePath()});
    }
    return inputs;
}

// Test listings show the file, not the bytes of the parameter.
void PrintTo(const ReplayInput &input, std::ostream *os)
{
    *os << input.path.toStdString();
}

class FuzzReplay : public ::testing::TestWithParam<ReplayInput>
{};

} // namespace

TEST_P(FuzzReplay, RunsClean)
{
    QFile file(GetParam().path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << GetParam().path.toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, FuzzReplay, ::testing::ValuesIn(replayInputs()),
                         [](const ::testing::TestParamInfo<ReplayInput> &info) { return info.param.testName; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzReplay);

TEST(FuzzSeeds, TargetHasSeeds)
{
    const QDir seeds(QStringLiteral(TORKWIN_FUZZ_SEED_DIR));
    EXPECT_FALSE(seeds.entryList(QDir::Files).isEmpty())
        << TORKWIN_FUZZ_NAME << ": no seeds in " << TORKWIN_FUZZ_SEED_DIR;
}
