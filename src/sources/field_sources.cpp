#include "sources/field_sources.h"

_FIELD_SOURCES field_sources = {0, nullptr, 0, 0};

void clear_field_sources() { field_sources = {0, nullptr, 0, 0}; }
