#pragma once
// Registers the data-logging types with the project's type registry: the
// module "datalog" and the content panels "trigger" and "datalog_plot". The program calls it
// once at start-up; calling it again changes nothing.
void registerDataLogTypes();
