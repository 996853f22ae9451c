#include "SimDevice.h"

// The one place where each module kind's answers join the simulated device:
// every kind registers its handler from its own file under kinds/.
void register_sim_system();
void register_sim_math();
void register_sim_zone();
void register_sim_telemetry();
void register_sim_panel();
void register_sim_positioner();
void register_sim_gmachine();
void register_sim_custom();

void register_sim_kinds()
{
    register_sim_system();
    register_sim_math();
    register_sim_zone();
    register_sim_telemetry();
    register_sim_panel();
    register_sim_positioner();
    register_sim_gmachine();
    register_sim_custom();
}
