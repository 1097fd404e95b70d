// The hysteresis loss of play-model materials over an averaging period: the
// change of their element energies (the integral of H dB that the law
// gathers along each point's history) over the period, per material, as a
// power. After a closed cycle of B it is the area of the B-H loop times the
// volume, per period length.
#pragma once

struct _V_ELEMENT;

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
// material and in total on the print-out file and the JSON summary.
void print_magnetic_energy_in_a_cycle(double period);
// Whether the element has the play-model law (the data set lists every such
// element, whatever its potential region), and the change of its energy
// summed since the sums were last cleared (J).
bool play_model_loss_element(const _V_ELEMENT &e);
double play_model_element_energy_change(int i);
void clear_play_model_loss_sums();
