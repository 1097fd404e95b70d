// The block-mesh section of the control input.
#pragma once

void read_block_data();
