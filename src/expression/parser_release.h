// Release of the parser's buffer of user-definition texts once the input has
// been read.
#pragma once

void clear_parser_before_evaluation();
