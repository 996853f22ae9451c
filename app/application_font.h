#pragma once

// The program's font: the platform's default family at 8 points, set for the
// whole application before any window is made. The layout check and the page
// pictures use it too, so they see the pages as the operator does.
void apply_application_font();
