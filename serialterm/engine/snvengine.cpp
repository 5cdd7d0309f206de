#include "serialterm/engine/snvengine.h"

namespace snv {

namespace {

thread_local std::unique_ptr<SnvEngine> t_engine;

} // namespace

SnvEngine::SnvEngine()
    : clock([this](SioSystemTime &t) { return core.getHiresTime(t); })
{
    for (auto &c : channels)
        c = std::make_unique<ClCommChannel>(services());
}

SnvEngine::~SnvEngine()
{
    // Channels first: they still use the pump and the core library.
    for (auto &c : channels)
        c.reset();
}

SnvEngine &SnvEngine::current()
{
    if (!t_engine) {
        t_engine = std::make_unique<SnvEngine>();
        t_engine->core.bindCoreLibrary();
        t_engine->options.readTweaks();
    }
    return *t_engine;
}

bool SnvEngine::hasCurrent()
{
    return t_engine != nullptr;
}

void SnvEngine::releaseCurrent()
{
    t_engine.reset();
}

ClCommChannel *SnvEngine::channel(int number)
{
    if (number < 1 || number > kChannels)
        return nullptr;
    return channels[size_t(number - 1)].get();
}

ChannelServices SnvEngine::services()
{
    ChannelServices s;
    s.core = &core;
    s.clock = &clock;
    s.pump = &pump;
    s.options = &options;
    return s;
}

} // namespace snv
