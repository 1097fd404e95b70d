#include "hysteresis/shape_file_reader.h"

#include "input/section_stub.h"

void readShapeFile() { section_not_available("The play-model shape file", "the play hysteresis model"); }
