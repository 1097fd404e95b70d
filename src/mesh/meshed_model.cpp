#include "mesh/meshed_model.h"
