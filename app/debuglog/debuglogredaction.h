#pragma once
// Keeps secrets (drive access keys, passwords) out of every debug log: each
// text is passed through the registered redactions before it is written.
// Safe to use from any thread.
#include <QString>

#include <functional>

using DebugLogRedaction = std::function<QString(const QString &)>;

// Registers a redaction; the returned handle removes it again.
int addDebugLogRedaction(DebugLogRedaction redaction);
// Masks every occurrence of the secret as "******". An empty secret is
// ignored (returns 0).
int addDebugLogSecret(const QString &secret);
void removeDebugLogRedaction(int handle);
// The text after every registered redaction, in registration order.
QString redactDebugLogText(const QString &text);
