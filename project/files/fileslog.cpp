/*
 * Defines the logging category that removeFolderRecursively uses for its warnings.
 */
#include "project/files/fileslog.h"

Q_LOGGING_CATEGORY(lcFiles, "torkwin.project.files")
