#pragma once
// One module of every kind on one device, each with settings of its real size,
// every encoder, fieldbus and radio submodule present. The device is a 740M
// panel device (kind 11 follows the device type) with all three customer
// modules. Used by the whole-device tests, the bench and the picture tool.
#include "SimDevice.h"

#include <QString>
#include <QVector>

// Fills sim with the whole device, the system module first.
void build_full_device(SimDevice& sim);
