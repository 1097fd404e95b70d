// The play-model material law: its card in the material section, its
// parameter record and the sub-step rule by which a point's hysterons are
// moved from their stored flux density to a new one.
#pragma once
#include "hysteresis/play_model.h"

struct _COORDINATE;

struct PlayModel2DParameter {
  const _COORDINATE *coordinate;  // the material frame
  double mu_z;                    // H/m, the axes beyond the model's dimension
  double db_cal;                  // T, the sub-step length
  int material;                   // MATERIAL of the card (kept only)
  int play_id;                    // the PlayModel ID of the shape file
  double db_factor;               // coarse-stage factor (> 0) or fixed sub-step count (< 0)
  BaseModel *model;               // the model of play_id, set once the shape file is read
};

// Stage of the sub-step length: 0 coarse, 1 fine, -1 always fine.
extern int PlayModelConvFlag;
// B_MIN_LOSS_CORRECTION of the last play-model card (at least 0).
extern double bMinRotLossCorrection;

// Reads the law's card from the control input into the record.
void readPlayModel(PlayModel2DParameter *law);

// The number of sub-steps for a move of length delta (over the model's
// dimension): none for no move, otherwise at least one.
int play_model_substeps(const PlayModel2DParameter &law, double delta);
