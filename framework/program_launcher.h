#pragma once
#include <QString>
#include <functional>

// Starts the external programs of the tool (firmware download, coefficient
// calculator): by the bare name, without arguments, detached, so they outlive us.
namespace program_launcher {

// False when the program could not be started; that is logged at level 3.
bool start(const QString& program);

// Replaces how a program is started (tests record the name instead of starting
// anything). An empty function restores the real start.
using start_function = std::function<bool(const QString& program)>;
void set_start_function(start_function f);

} // namespace program_launcher
