#pragma once

#include <QString>

// Parts of Varnel that bring large libraries of their own (the telephone number rules, the
// speech engine, sound files) live in modules loaded the first time they are needed, so a
// start that does not need them does not load them. A module is looked for in Varnel's own
// folder only: beside the built programs in a build tree, or where the package installs it,
// never in the working folder or on a search path.
namespace Modules {

// The folder modules are loaded from, for the program that is running.
QString folder();

// The function symbol exports from the module name ("varnel-numbers"), loaded on first use
// and kept for the run; nullptr when it cannot be loaded, with why in problem.
void *resolve(const char *name, const char *symbol, QString *problem);

} // namespace Modules
