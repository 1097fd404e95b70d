#include "expression/parser_release.h"

// No user definition is read in this build, so the parser holds no text.
void clear_parser_before_evaluation() {}
