#pragma once
#include "SimDevice.h"
#include "fake_hidapi/fake_hidapi.h"

// The simulated device as the only USB device the tool finds.
inline void plug_bench_device(SimDevice& sim)
{
    fake_hid::reset();
    fake_hid::device_spec spec;
    spec.path = "/dev/hidraw0";
    spec.serial = L"BENCH";
    spec.sim = &sim;
    fake_hid::add_device(spec);
}
