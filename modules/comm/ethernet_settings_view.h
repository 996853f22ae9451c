#pragma once
#include "widgets/editor_binding.h"

#include <cstdint>

class QWidget;

// Binds the settings editors both Ethernet Modbus pages share, found by their
// object names under page, to the 22-byte settings block.
void bind_ethernet_settings(editor_bindings& bindings, QWidget* page, uint8_t* settings);
