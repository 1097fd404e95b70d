// The play-model shape file "shape": one block per model (id line, model
// card, shape-function tables, rotational losses, anisotropy curves), read
// into the list of models playModels in file order.
#pragma once
#include "core/files.h"
#include "hysteresis/play_model.h"

extern const char *filenameShape;        // "shape"
extern _FFILE *ffile_playmodel_shape;    // made on first use
extern BaseModel *playModels;            // head of the list of models (owns the list)

// Reads the whole shape file into playModels. Every model gets buffers for
// the given number of threads and the rotational-loss threshold given.
// A missing or truncated file, a failed card check or an id line that is
// neither an id nor a heading stops the run.
void readShapeFile(int nThreads, double bMinRotLossCorrection);
// The first model of the list with that id; null when there is none.
BaseModel *find_play_model(int id);
// Releases every model (the list is empty afterwards).
void free_play_models();

// Ends the run with status 1 (the messages are written by the caller).
[[noreturn]] void Exit(int);

class FileReaderForShapeFunctions {
 public:
  explicit FileReaderForShapeFunctions(_FFILE *f) : file(f) {}
  // The next id line; at the end of the file id -1 and dimension 2. Heading
  // and blank lines in front of it are skipped.
  void readPlayModelID(int &id, int &dimension);
  // Reads the model card and makes the model of the block.
  template <class T> BaseModel *createPlayModel(int dimension, int nThreads);
  void readShapeFunctions();
  void readShapeFunctions2();
  void readRotLossData(double widthStep);
  void readAnisotropicFunction();

  _FFILE *file;
  BaseModel *model = nullptr;
  LossData *rotLossData = nullptr;
  AnisoInitialCurves *anisoCurves = nullptr;
  int nAngles = 1;
  bool angDependent = false;
  bool generalFormat = false;
  double br = 0.0;
};
