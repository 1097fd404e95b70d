// The temperature-dependent conductivity section of the control input.
#pragma once

void read_Temperature_Dependent_Sigma();
