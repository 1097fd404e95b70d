// The hysteresis loss of play-model materials over an averaging period: the
// change of their element energies (the integral of H dB that the law
// gathers along each point's history) over the period, per material, as a
// power. After a closed cycle of B it is the area of the B-H loop times the
// volume, per period length.
#pragma once

// 1 when the run averages the play-model loss (AVERAGE, print IRON_LOSS 3
// and a play-model material).
int play_model_iron_loss_mode();
// Makes and zeroes the per-element sums; releases them.
void play_model_iron_loss_prepare();
void play_model_iron_loss_close();
// The element energies of the present solution become the reference.
void storeEnergy_for_loss();
// Adds the change of the element energies since the reference to the sums
// and makes the present values the reference. The argument is not used.
void total_magnetic_energy_in_a_cycle(int record);
// The loss of the period (the sums over the period length, W) per listed
// material and in total on the print-out file and the JSON summary; the
// sums are cleared for the next period.
void output_PlayModel_iron_loss_file(int step, double time, double period);
