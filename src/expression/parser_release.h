// Release of the parser's buffer of user-definition texts once the input has
// been read (defined with the rest of the expression language).
#pragma once
#include "expression/parser.h"
