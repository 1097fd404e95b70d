// The solve phase.
#pragma once

void solve_equation();
