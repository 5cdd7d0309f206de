/*
 * Recognises the runtime generator's temporary paths by finding both folder names, without the
 * XXXXXX part, as substrings anywhere in the path.
 */
#include "app/runtime/runtimepaths.h"

const char *const kRuntimeWorkArea = "TorkwinTemp";
const char *const kRuntimeRunFolderName = "torkwin_runtime_temp_XXXXXX";

bool isRuntimeTempPath(const QString &path)
{
    const QString runFolder = QString::fromLatin1(kRuntimeRunFolderName).remove(QStringLiteral("XXXXXX"));
    return path.contains(QLatin1String(kRuntimeWorkArea), Qt::CaseInsensitive)
        && path.contains(runFolder, Qt::CaseInsensitive);
}
