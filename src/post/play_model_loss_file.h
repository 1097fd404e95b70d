// The play-model loss of an averaging period: the listing, and the
// iron-loss data set of the result file (post IRON_LOSS 2): per play-model
// element the loss density (W/m3) and the loss (W), the element's energy
// change over the period per period length.
#pragma once
#include <cstdio>

// The listing; with the data set asked, the set on the iron-loss result
// file (the run's shared file for CADAS and HyperView). The sums of the
// period are cleared for the next one.
void output_PlayModel_iron_loss_file(int step, double time, double period);
