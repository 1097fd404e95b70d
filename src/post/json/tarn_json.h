// The JSON result writer: values reported during the run, written once to
// "output.json" at the end of post-processing.
#pragma once
#include <string>

void initTarnJson();
std::string toJSONTarnJson(const char *number_format);
