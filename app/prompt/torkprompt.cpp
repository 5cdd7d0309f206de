/*
 * Hands out the prompt service from a process-wide pointer that is looked up at each call, so a
 * replacement takes effect with the next torkPrompt call.
 */
#include "app/prompt/torkprompt.h"

#include "app/prompt/torkwidgetprompt.h"

#include <atomic>

namespace {
std::atomic<TorkPrompt *> g_installed{nullptr};
}

TorkPrompt::~TorkPrompt() = default;

QString TorkPrompt::kindName(Kind kind)
{
    // Without a default branch, compilers can warn when a new Kind lacks a name.
    switch (kind) {
    case Kind::Information:
        return QStringLiteral("information");
    case Kind::Warning:
        return QStringLiteral("warning");
    case Kind::Critical:
        return QStringLiteral("critical");
    case Kind::Question:
        return QStringLiteral("question");
    case Kind::Text:
        return QStringLiteral("text");
    case Kind::Item:
        return QStringLiteral("item");
    case Kind::OpenFile:
        return QStringLiteral("open file");
    case Kind::SaveFile:
        return QStringLiteral("save file");
    case Kind::Directory:
        return QStringLiteral("directory");
    case Kind::Dialog:
        return QStringLiteral("dialog");
    }
    return QString();
}

TorkPrompt &torkPrompt()
{
    if (TorkPrompt *p = g_installed.load())
        return *p;
    // Built on first need and kept until exit.
    static TorkWidgetPrompt widgets;
    return widgets;
}

TorkPrompt *setTorkPrompt(TorkPrompt *prompt)
{
    // Passing the returned pointer back later restores the earlier service.
    return g_installed.exchange(prompt);
}
