#pragma once
// The method table of the serial-terminal module: one entry per method of
// the flat function library that a TM_SERNOVA request may call, keyed by
// the method name in lower case, with its parameters in order.
#include "modules/sernovacallparser.h"

SernovaMethodTable sernovaMethodTable();
