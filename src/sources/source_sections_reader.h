// The SOURCE and TIME sections of the control input.
#pragma once

void read_source_data();
void read_time_variation();
