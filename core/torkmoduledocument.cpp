/*
 * Emits the defaulted destructor of TorkModuleDocument once, out of line.
 */
#include "core/torkmoduledocument.h"

TorkModuleDocument::~TorkModuleDocument() = default;
