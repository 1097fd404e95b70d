// The play-model shape file.
#pragma once

void readShapeFile();
