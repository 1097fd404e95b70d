#include "meshgen/block_data_reader.h"

#include "input/section_stub.h"

void read_block_data() { section_not_available("The block-mesh section", "the block mesh generator"); }
