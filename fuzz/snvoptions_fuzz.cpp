// Options files of the serial-terminal engine ("<?xml version=...?>" and
// the small element dialect below "Sernova"), loaded as the automation
// object's LoadOptions does: the bytes are the file. An accepted file is
// saved again; that file loads, and saving it once more gives the same
// bytes, so what the engine writes it can read.
#include "fuzz/fuzzsupport.h"
#include "fuzz/snvfuzzhost.h"

#include "serialterm/engine/optionsxml.h"
#include "serialterm/engine/programsettings.h"

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// "<Key></Key>" with nothing between, maybe after an opening section tag
// on the same line ("<Edit><Usershortcuts></Usershortcuts>").
bool isEmptyElement(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    const size_t close = line.rfind("</");
    if (close == std::string::npos || line.back() != '>')
        return false;
    const std::string name = line.substr(close + 2, line.size() - close - 3);
    const std::string open = "<" + name + ">";
    return close >= open.size() && line.compare(close - open.size(), open.size(), open) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Settings the engine keeps per user stay in memory here.
    TorkwinFuzz::useSnvMemoryHost();
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string path = folder + "/fuzz.xml";
    {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(file);
        FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
        FUZZ_CHECK(std::fclose(file) == 0);
    }
    // The element dialect on its own, on the raw text.
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string content;
    if (snv::OptionsXml::lookupElement(text, "Sernova", content))
        FUZZ_CHECK(content.size() < text.size());
    std::string rest = text;
    const std::string taken = snv::OptionsXml::takeOutElement(rest, "Sernova");
    FUZZ_CHECK(rest.size() <= text.size());

    snv::ProgramSettings options;
    if (!options.loadProgramOptions(path))
        return 0;
    const std::string saved = folder + "/saved.xml";
    const std::string again = folder + "/again.xml";
    std::remove(saved.c_str());
    std::remove(again.c_str());
    FUZZ_CHECK(options.saveProgramOptions(saved));
    snv::ProgramSettings reread;
    FUZZ_CHECK(reread.loadProgramOptions(saved));
    FUZZ_CHECK(reread.saveProgramOptions(again));
    const std::string first = fileBytes(saved);
    const std::string second = fileBytes(again);
    if (first == second)
        return 0;
    // What the format cannot carry: a value written as an empty element
    // reads back as its default (an empty shortcut table, an empty log
    // template). Only such lines may change, and from there on the file
    // stays as it is.
    const std::vector<std::string> firstLines = lines(first);
    const std::vector<std::string> secondLines = lines(second);
    FUZZ_CHECK(firstLines.size() == secondLines.size());
    for (size_t i = 0; i < firstLines.size(); ++i)
        FUZZ_CHECK(firstLines[i] == secondLines[i] || isEmptyElement(firstLines[i]));
    const std::string third = folder + "/third.xml";
    std::remove(third.c_str());
    snv::ProgramSettings fromDefaults;
    FUZZ_CHECK(fromDefaults.loadProgramOptions(again));
    FUZZ_CHECK(fromDefaults.saveProgramOptions(third));
    FUZZ_CHECK(fileBytes(third) == second);
    return 0;
}
