#pragma once
#include <QString>
#include <functional>

// Starts the external programs of the tool (firmware download, coefficient
// calculator): by the bare name, without arguments, detached, so they outlive us.
namespace program_launcher {

// False when the program could not be started; that is logged at level 3.
bool start(const QString& program);

// Whether start would find the program, looking where the system's start
// looks: the search path (on Windows also the program's own folder and the
// working directory). A program that is not there is logged as a failed start
// (level 3), so a caller can stop before it does anything the program was
// needed for.
bool can_start(const QString& program);

// Replaces how a program is started (tests record the name instead of starting
// anything). An empty function restores the real start.
using start_function = std::function<bool(const QString& program)>;
void set_start_function(start_function f);

// Replaces how a program is looked for (tests say it is there or not). An
// empty function restores the real search.
using find_function = std::function<bool(const QString& program)>;
void set_find_function(find_function f);

} // namespace program_launcher
