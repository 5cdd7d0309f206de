/*
 * Holds the one definition of the category its header declares.
 */
#include "app/prompt/promptlog.h"

Q_LOGGING_CATEGORY(lcPrompt, "torkwin.app.prompt")
