// The material and B-H curve sections of the control input.
#pragma once

// 1 when a material uses the play hysteresis model.
extern int PlayModelFlag;

void read_mat_properties();
void read_B_H_curves();
