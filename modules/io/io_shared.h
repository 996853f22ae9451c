#pragma once
// What the I/O modules share beyond their base.
#include "requests/bounded_request.h"
#include "requests/settings_series.h"

// "Обновить" on a known block, stepped by the base's refresh step from the
// poll after the one that carried the request: stepped in that same poll, it
// may ask again in the very packet that carries the first ask.
class refresh_stepper
{
public:
    void step(settings_series& series)
    {
        if (!series.asked()) {
            armed = false;
            return;
        }
        if (armed)
            series.refresh_step();
        armed = true;
    }

private:
    bool armed = false;
};
