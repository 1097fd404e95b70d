/*
 * Reads the play-model card into a material's record and turns the length of a move into a number
 * of sub-steps. The two functions share PlayModelConvFlag, one value for every record: a card can
 * set it to -1, and the sub-step rule uses the coarse length only while it is 0.
 */
#include "hysteresis/play_model_law.h"

#include <algorithm>
#include <cmath>

#include "core/coordinate.h"
#include "core/files.h"
#include "core/kav_io.h"

int PlayModelConvFlag = 0;
double bMinRotLossCorrection = 0.0;

void readPlayModel(PlayModel2DParameter *law) {
  int coord = 0, play_id = 0, material = 0;
  double mu_z = 0.0, db_cal = 0.0, db_factor = 0.0, b_min = 0.0;
  KavIO::readInputFile(
      ffile_control_input,
      "* COORD_ID  *  MU_z  *  DB_CAL * PLAY_ID * DB_FACTOR *MATERIAL * B_MIN_LOSS_CORRECTION  *",
      "%d %lf %lf %d %lf %d %lf",
      [&] {
        return coord >= 0 && mu_z >= 1.0 && db_cal > 0.0 && play_id > 0 && KavIO::allFinite({mu_z, db_cal, db_factor, b_min});
      },
      &coord, &mu_z, &db_cal, &play_id, &db_factor, &material, &b_min);
  law->coordinate = coordinate_pointer(coord);
  law->mu_z = mu_z * ConstantParameter::mu0;
  law->db_cal = db_cal;
  law->play_id = play_id;
  law->material = material;
  law->model = nullptr;
  bMinRotLossCorrection = std::max(0.0, b_min);
  // A positive factor leaves the flag alone, so a -1 set by an earlier card stays in force.
  if (db_factor == 0.0) {
    law->db_factor = 1.0;
    PlayModelConvFlag = -1;
  } else {
    law->db_factor = db_factor;
    if (db_factor < 0.0) PlayModelConvFlag = -1;
  }
}

int play_model_substeps(const PlayModel2DParameter &law, double delta) {
  if (delta == 0.0) return 0;
  // A fixed count below one still takes one sub-step: a move always gives
  // the model's output at its end.
  if (law.db_factor < 0.0) return std::max(1, static_cast<int>(-law.db_factor < 1e9 ? -law.db_factor : 1e9));
  // Cutting delta / h + 1 to an integer keeps equal sub-steps shorter than h. With db_cal 0.1 and
  // factor 5 the coarse h is 0.5, and a move of 1.25 takes 3 sub-steps; at the fine h of 0.1 it
  // takes 13.
  const double h = law.db_factor > 0.0 && PlayModelConvFlag == 0 ? law.db_cal * law.db_factor : law.db_cal;
  const double n = delta / h + 1.0;
  // The negated test also catches NaN, which gives one sub-step.
  if (!(n < 1e9)) return n >= 1e9 ? 1000000000 : 1;
  return static_cast<int>(n);
}
