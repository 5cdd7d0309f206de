/*
 * Sends a failed guard's condition and place to the lcCore warnings.
 */
#include "core/torkguard.h"

#include "core/corelog.h"

void torkGuardFailed(const char *condition, const char *file, int line)
{
    qCWarning(lcCore, "guard failed: %s at %s:%d", condition, file, line);
}
