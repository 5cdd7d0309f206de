/*
 * Runs log text through a list of redactions that is never changed in place. Adding and removing
 * build a new list and swap the shared pointer under the lock, while redactDebugLogText takes the
 * current list under the lock and works on it after letting go. A redaction may therefore register
 * or remove others without a deadlock, and a run in progress keeps the list it began with.
 */
#include "app/debuglog/debuglogredaction.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Entry = std::pair<int, DebugLogRedaction>;
using List = std::vector<Entry>;

std::mutex g_lock;
std::shared_ptr<const List> g_list = std::make_shared<const List>();
// Handles start at 1, which leaves 0 to mean that nothing was registered.
int g_nextHandle = 1;

} // namespace

int addDebugLogRedaction(DebugLogRedaction redaction)
{
    if (!redaction)
        return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    auto list = std::make_shared<List>(*g_list);
    const int handle = g_nextHandle++;
    list->emplace_back(handle, std::move(redaction));
    g_list = std::move(list);
    return handle;
}

int addDebugLogSecret(const QString &secret)
{
    if (secret.isEmpty())
        return 0;
    return addDebugLogRedaction([secret](const QString &text) {
        QString out = text;
        return out.replace(secret, QStringLiteral("******"));
    });
}

void removeDebugLogRedaction(int handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto list = std::make_shared<List>();
    for (const Entry &entry : *g_list) {
        // An unknown handle, 0 included, leaves the same entries.
        if (entry.first != handle)
            list->push_back(entry);
    }
    g_list = std::move(list);
}

QString redactDebugLogText(const QString &text)
{
    std::shared_ptr<const List> list;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        list = g_list;
    }
    QString out = text;
    for (const Entry &entry : *list)
        out = entry.second(out);
    return out;
}
