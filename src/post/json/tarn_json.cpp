/*
 * Supplies an empty JSON object as text, whatever number format is passed.
 */
#include "post/json/tarn_json.h"

void initTarnJson() {}

std::string toJSONTarnJson(const char *) { return "{\n}\n"; }
