/*
 * Defines the logging category under which the data logger's messages are filed.
 */
#include "datalog/dataloglog.h"

Q_LOGGING_CATEGORY(lcDatalog, "torkwin.datalog")
