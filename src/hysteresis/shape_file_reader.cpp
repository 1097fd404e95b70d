/*
 * Turns the shape file into a linked list of filled models, one pass of the loop in readShapeFile
 * per block. The reader object carries the block's state from step to step: the id line picks the
 * hysteron class, createPlayModel builds the model and its buffers, and the later steps fill it
 * through the reader's model pointer. The order follows both the file and the data, since the loss
 * ratios are computed by running the model on its finished shape functions. A model joins the list
 * only after its whole block has been read.
 */
#include "hysteresis/shape_file_reader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/exit.h"
#include "core/kav_io.h"
#include "core/text_input.h"

const char *filenameShape = "shape";
_FFILE *ffile_playmodel_shape = nullptr;
BaseModel *playModels = nullptr;
// Kept between calls, so a second readShapeFile appends behind the models already in the list.
static BaseModel *ptr = nullptr;  // tail of the list

void Exit(int) { EXIT(1); }

BaseModel *find_play_model(int id) {
  // Ids are not compared when models are linked, so of two blocks with the same id only the
  // earlier one is found here.
  for (BaseModel *m = playModels; m != nullptr; m = m->next)
    if (m->getId() == id) return m;
  return nullptr;
}

void free_play_models() {
  // Deleting the head is enough, because each model's destructor destroys the models behind it.
  // Pointers obtained earlier from find_play_model dangle from here on.
  delete playModels;
  playModels = ptr = nullptr;
}

namespace {

bool blank_or_heading(const char *line) {
  while (*line == ' ' || *line == '\t') ++line;
  return *line == '*' || *line == '\n' || *line == '\r' || *line == '\0';
}

}  // namespace

void FileReaderForShapeFunctions::readPlayModelID(int &id, int &dimension) {
  char line[128];
  for (;;) {
    if (fgets(line, sizeof(line), file->fp) == nullptr) {
      id = -1, dimension = 2;
      return;
    }
    // The rest of a longer line belongs to it.
    if (strchr(line, '\n') == nullptr) {
      int c;
      while ((c = fgetc(file->fp)) != EOF && c != '\n') {
      }
    }
    if (!blank_or_heading(line)) break;
  }
  int a = 0, b = 0;
  const int found = sscanf(line, "%d %d", &a, &b);
  if (found < 1) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    error_message("  Error : the line \"%s\" of the shape file %s holds no PlayModel ID.\n", text.c_str(),
                  file->name);
    Exit(1);
  }
  // A negative id written in the file acts like its end, because readShapeFile stops at the first
  // id below 0.
  id = a;
  // A lone id means two dimensions: the line "7" gives model 7 with dimension 2, and "7 3" gives
  // it dimension 3.
  dimension = found == 1 ? 2 : b;
  fprintf(KavIO::checkfout_, "* PlayModel_ID * dimension*\n%d   %d\n", id, dimension);
}

template <class T>
BaseModel *FileReaderForShapeFunctions::createPlayModel(int dimension, int nThreads) {
  int io = 0, n = 0, general = 0, angles = 0, sym = 0;
  double Bs = 0.0, Hs = 0.0, brValue = 0.0;
  _FFILE *f = file;
  KavIO::readInputFile(
      f, "*IO_v * Bs *Hs *No.Hysteron *isGeneralFormat *br *No.Angles *symmetryMode *\n",
      "%d %lf %lf %d %d %lf %d %d",
      [&] {
        if (!(io > 0 && Bs > 0.0 && Hs > 0.0 && n > 0 && angles >= 0) || !KavIO::allFinite({Bs, Hs, brValue}))
          return false;
        if (general != 0) {
          // The general tables give hysterons 0 and 1 and no data angles.
          if (n != 2 || angles != 0) {
            error_message("  Error : general-format shape functions need No.Hysteron 2 and No.Angles 0.\n");
            return false;
          }
          return true;
        }
        // The standard tables hold (n+1) + n + ... + 2 rows of No.Angles + 1 values.
        const long rows = static_cast<long>(n) * (n + 3) / 2;
        return KavIO::countFits(f, "No.Hysteron", n, (n + 3) / 2) &&
               KavIO::countFits(f, "No.Angles", angles == 0 ? 1 : angles, rows);
      },
      &io, &Bs, &Hs, &n, &general, &brValue, &angles, &sym);
  // Without data angles each hysteron still has one table, so the loops over nAngles run once and
  // a row holds two numbers. angDependent keeps this case apart from a card with No.Angles 1,
  // which does have an angle line to read.
  nAngles = angles != 0 ? angles : 1;
  angDependent = angles != 0;
  generalFormat = general != 0;
  br = brValue;
  model = new PlayModel<T>(nAngles, dimension, static_cast<BaseModel::IoVariables>(io), Bs, Hs, n);
  model->setSymMode(sym);
  model->setAngDependent(angDependent);
  // The buffers of thread 0 serve the rotational-loss table of the block.
  model->setHysteronValues(nThreads, n, dimension);
  model->setAngleDependentValues(nThreads);
  return model;
}

void FileReaderForShapeFunctions::readShapeFunctions() {
  const int n = model->getNumberOfHysterons();
  fprintf(KavIO::checkfout_, "* Shape functions *\n");
  _FFILE *f = file;
  if (angDependent) {
    double previous = 0.0;
    for (int a = 0; a < nAngles; ++a) {
      double value = 0.0;
      // The angle selection needs the data angles in ascending order.
      KavIO::readNInputsFile(
          f, "", "%lf", [&] { return std::isfinite(value) && (a == 0 || value >= previous); }, nAngles, a, value, 10);
      model->setDataAngle(a, value);
      previous = value;
    }
  }
  for (int i = 0; i < n; ++i) {
    PlayHysteron &h = model->getHysteron(i);
    for (int k = 0; k < h.nPoints; ++k) {
      double value = 0.0;
      // Column 0 is the abscissa shared by the tables of all data angles, and column j is the
      // value for angle j - 1. With two angles the row 0.5 10 12 stores 0.5 in both tables, 10 in
      // the first and 12 in the second.
      for (int j = 0; j <= nAngles; ++j) {
        KavIO::readNInputsFile(f, "", "%lf", [&] { return std::isfinite(value); }, nAngles + 1, j, value, 10);
        if (j == 0) {
          for (int a = 0; a < nAngles; ++a) h.row(a, k)[0] = value;
        } else {
          h.row(j - 1, k)[1] = value;
        }
      }
    }
    // A slope needs the value of the next row, so this waits until the hysteron's rows are all in.
    // The divisor is the fixed spacing 2 * widthStep, not the difference of the abscissae read:
    // with widthStep 0.05, neighbouring values 30 and 50 give the slope 200.
    for (int a = 0; a < nAngles; ++a) {
      for (int k = 0; k + 1 < h.nPoints; ++k) h.row(a, k)[2] = (h.row(a, k + 1)[1] - h.row(a, k)[1]) / (2.0 * h.widthStep);
      h.row(a, h.nPoints - 1)[2] = h.zeroWidth ? h.unitFactor : 0.0;
    }
  }
  model->setAngleSpan();
}

// The tables of hysteron i of a general-format block: a count card, then the
// rows of every data angle. divisor_row and divisor_factor give the slope
// divisor of a table (factor times the abscissa of that row).
static void read_general_tables(_FFILE *f, BaseModel *model, int i, int nAngles, int divisor_row,
                                double divisor_factor) {
  PlayHysteron &h = model->getHysteron(i);
  int m = 0;
  double zeta = 0.0;
  const char *header = "* No.ShapeFunction * Zeta *";
  KavIO::readInputFile(
      f, header, "%d %lf",
      [&] {
        // The count on the card sizes nothing. The tables already have nPoints rows, and a larger
        // m would make the loop below write outside them.
        if (m != h.nPoints) {
          error_message("  Error : the general-format table of hysteron %d needs %d rows.\n", i, h.nPoints);
          return false;
        }
        // Keeping zeta below Bs makes halfRange positive, so that its inverse is finite.
        return std::isfinite(zeta) && zeta >= 0.0 && zeta < h.Bs;
      },
      &m, &zeta);
  for (int a = 0; a < nAngles; ++a)
    for (int k = 0; k < m; ++k) {
      double x = 0.0, y = 0.0;
      KavIO::readInputFile(f, "", "%lf %lf", [&] { return KavIO::allFinite({x, y}); }, &x, &y);
      h.row(a, k)[0] = x;
      h.row(a, k)[1] = y;
    }
  h.width = zeta;
  h.halfRange = h.Bs - zeta;
  h.invWidth = 1.0 / zeta;
  h.invHalfRange = 1.0 / h.halfRange;
  for (int a = 0; a < nAngles; ++a) {
    // One divisor serves the whole table, so the slopes match the abscissae only if the rows are
    // evenly spaced.
    const double divisor = divisor_factor * h.row(a, divisor_row)[0];
    for (int k = 0; k + 1 < h.nPoints; ++k) h.row(a, k)[2] = (h.row(a, k + 1)[1] - h.row(a, k)[1]) / divisor;
    h.row(a, h.nPoints - 1)[2] = h.zeroWidth ? h.unitFactor : 0.0;
  }
}

// Both divisors equal the row spacing when the tables are symmetric about zero. Rows at -1.5, 0
// and 1.5 for hysteron 0 give 1.5 from row 2, and rows at -0.75 and 0.75 for hysteron 1 give 2 *
// 0.75 = 1.5 from row 1.
void FileReaderForShapeFunctions::readShapeFunctions2() {
  read_general_tables(file, model, 0, nAngles, 2, 1.0);
  read_general_tables(file, model, 1, nAngles, 1, 2.0);
}

void FileReaderForShapeFunctions::readRotLossData(double widthStep) {
  int count = 0;
  _FFILE *f = file;
  KavIO::readInputFile(f, "* Rotational losses *\n", "%d",
                       [&] { return count >= 0 && KavIO::countFits(f, "the rotational-loss count", count); }, &count);
  if (count == 0) return;
  LossData *table = new LossData(count);
  rotLossData = table;
  for (int k = 0; k < count; ++k) {
    double b = 0.0, w = 0.0;
    KavIO::readInputFile(f, "", "%lf %lf", [&] { return KavIO::allFinite({b, w}); }, &b, &w);
    table->B[k] = b;
    // The ratio is the loss in the file over the loss the model computes at the same magnitude, so
    // 120 against 100 gives 1.2. Rows at or below widthStep, or at or above Bs, keep the neutral
    // factor 1.0 and do not run the model.
    table->ratio[k] = b > widthStep && model->getBs() > b ? w / model->calculateRotLossMod(0, b) : 1.0;
  }
  // Attached only after the loop, so the model has no loss table while the ratios are being
  // computed.
  model->setRotLossDataPointer(table);
}

void FileReaderForShapeFunctions::readAnisotropicFunction() {
  int K = 0, m = 0;
  _FFILE *f = file;
  // All K curves share the same m. Each takes one angle line and m rows, hence the m + 1 in the
  // check.
  KavIO::readInputFile(
      f, "* Anisotropic functions *\n", "%d %d",
      // Every curve needs two magnitudes at least for its interpolation.
      [&] { return K >= 0 && (K == 0 || (m >= 2 && KavIO::countFits(f, "the anisotropy curve count", K, m + 1))); },
      &K, &m);
  if (K == 0) return;
  AnisoInitialCurves *holder = new AnisoInitialCurves(K);
  for (AnisoInitialCurves::InitialCurve &c : holder->curves) c.setCount(m);
  anisoCurves = holder;
  // Starting below zero lets the first curve have the angle 0, while a repeated angle is refused.
  double previous = -1.0;
  for (int c = 0; c < K; ++c) {
    double angle = 0.0;
    // The curve-pair search needs the kept angles in ascending order.
    KavIO::readInputFile(
        f, "", "%lf", [&] { return std::isfinite(angle) && angle >= 0.0 && (angle > 180.0 || angle > previous); },
        &angle);
    AnisoInitialCurves::InitialCurve &curve = holder->curves[c];
    if (angle > 180.0) {
      fprintf(stderr, "  Error : 異方性の角度の範囲を超えています．\n\n");
    } else {
      curve.angle = angle;
      previous = angle;
    }
    for (int j = 0; j < m; ++j) {
      double b = 0.0, x = 0.0, y = 0.0;
      KavIO::readInputFile(f, "", "%lf %lf %lf", [&] { return KavIO::allFinite({b, x, y}); }, &b, &x, &y);
      curve.B[j] = b;
      curve.fx[j] = x;
      curve.fy[j] = y;
    }
  }
  // The magnitudes of curve 0 are the grid of every curve: they must ascend.
  const AnisoInitialCurves::InitialCurve &grid = holder->curves[0];
  for (int j = 1; j < m; ++j)
    if (!(grid.B[j] > grid.B[j - 1])) {
      error_message("  Error : the magnitudes of the first anisotropy curve do not ascend.\n");
      KavIO::readInputFileError(f);
    }
  model->setAnisoCurvesPointer(holder);
}

// The template is defined in a source file, so other translation units can link only to the
// versions instantiated here. A new hysteron class needs its own line.
template BaseModel *FileReaderForShapeFunctions::createPlayModel<PlayHysteron2d>(int, int);
template BaseModel *FileReaderForShapeFunctions::createPlayModel<PlayHysteron3d>(int, int);

void readShapeFile(int nThreads, double bMinRotLossCorrection) {
  // At least one set of buffers must exist, because readRotLossData evaluates the model as thread
  // 0.
  if (nThreads < 1) nThreads = 1;
  if (ffile_playmodel_shape == nullptr) ffile_playmodel_shape = ffile_create(filenameShape, FFILE_TEXT);
  ffile_open(ffile_playmodel_shape, "r");
  text_file_read_start(ffile_playmodel_shape);
  if (ffile_playmodel_shape->fp == nullptr) {
    error_message("  Error : shape file doesn't exist!\n");
    Exit(1);
  }
  FileReaderForShapeFunctions reader(ffile_playmodel_shape);
  for (;;) {
    int id = 0, dimension = 0;
    reader.readPlayModelID(id, dimension);
    if (id < 0) break;
    if (dimension == 2) {
      reader.createPlayModel<PlayHysteron2d>(2, nThreads);
    } else if (dimension == 3) {
      reader.createPlayModel<PlayHysteron3d>(3, nThreads);
    } else {
      error_message("  Error : PlayModel %d of the shape file %s has dimension %d; only 2 and 3 are allowed.\n", id,
                    ffile_playmodel_shape->name, dimension);
      Exit(1);
    }
    BaseModel *model = reader.model;
    // Until it is linked the block's model belongs to no list.
    if (reader.generalFormat) {
      reader.readShapeFunctions2();
      model->setBr(reader.br);
    } else {
      reader.readShapeFunctions();
    }
    // This has to follow the shape functions, which the loss evaluation uses. The argument Bs / n
    // is the lower limit for computed ratios: with Bs 2 and 20 hysterons, loss rows up to 0.1 keep
    // the factor 1.0.
    reader.readRotLossData(model->getBs() / model->getNumberOfHysterons());
    reader.readAnisotropicFunction();
    if (playModels == nullptr)
      playModels = model;
    else
      ptr->next = model;
    model->setId(id);
    model->setBminRotLossCorrection(bMinRotLossCorrection);
    ptr = model;
    // The list owns the model from here on, so the reader lets go of it before the next block.
    reader.model = nullptr;
  }
  text_file_read_end(ffile_playmodel_shape);
  ffile_close(ffile_playmodel_shape);
}
