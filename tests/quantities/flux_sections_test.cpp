// The flux-loop and current-surface sections of the control input and the
// record writer of the "flux" and "current_flux" files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/files.h"
#include "input/output_controls.h"
#include "quantities/current_fluxes.h"
#include "quantities/magnetic_fluxes.h"
#include "test_support.h"

namespace {

// Returns the text that write_flux_file produces for one record with the fixed leading numbers 7
// and 12. The column width is chosen through the global post_file_out.WIDE, which is set before
// the call and goes back to 0 afterwards.
std::string flux_record(int n, const double *v, int wide) {
  post_file_out.WIDE = wide;
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  write_flux_file(f, 7, 12, n, v);
  // The text pointer and size of a memory stream are valid only after a flush or close, so the
  // file is closed before they are read. The buffer then belongs to the caller and is freed.
  fclose(f);
  std::string out(text, size);
  free(text);
  post_file_out.WIDE = 0;
  return out;
}

}  // namespace

TEST(FluxFile, RecordsLeaveOutEmptyAndAllZeroValues) {
  // Negative zero compares equal to zero and so counts as empty, while one nonzero value is enough
  // to have the whole record written, its zeros included.
  const double zeros[2] = {0.0, -0.0}, some[2] = {0.0, 1.5}, nan[1] = {std::nan("")};
  EXPECT_EQ(flux_record(2, zeros, 0), "");
  EXPECT_EQ(flux_record(0, some, 0), "");
  EXPECT_EQ(flux_record(2, some, 0), "       7       12  0.00000e+00  1.50000e+00\n");
  EXPECT_EQ(flux_record(2, some, 1), "       7       12  0.00000000e+00  1.50000000e+00\n");
  EXPECT_NE(flux_record(1, nan, 0), "");  // a value that is not a number is written
}

TEST(FluxLoopCards, NodeListsAndSurfacesAreRead) {
  qvtest::RunDirectory run;
  qvtest::write_text(run.path("input"),
                     "* NO_LOOPS *  READ_OPTION *\n2 0\n* NO_NODES *\n3\n* NODE_IDS *\n4 5\n6\n"
                     "* NO_NODES *\n2\n* NODE_IDS *\n9 8\n");
  ffile_open(ffile_control_input, "r");
  flux_loops = {};
  // Set after the reset, which clears it, so that the test can tell whether the reader keeps the
  // switch or turns it off.
  flux_loops.MAG_FLUX = 1;
  read_flux_loop_data();
  ffile_close(ffile_control_input);
  ASSERT_EQ(flux_loops.NO_LOOPS, 2);
  EXPECT_EQ(flux_loops.MAG_FLUX, 1);
  EXPECT_EQ(flux_loops.loops[0].NO_NODES, 3);
  // The third node number stands on the line after the first two: a list is read on across line
  // ends until NO_NODES values are found.
  EXPECT_EQ(flux_loops.loops[0].node_numbers[2], 6);
  EXPECT_EQ(flux_loops.loops[1].node_numbers[0], 9);

  qvtest::write_text(run.path("input"), "* NO_LOOPS *  READ_OPTION *\n0 2\n");
  ffile_open(ffile_control_input, "r");
  flux_loops = {};
  flux_loops.MAG_FLUX = 1;
  read_flux_loop_data();
  ffile_close(ffile_control_input);
  EXPECT_EQ(flux_loops.MAG_FLUX, 0);  // no loop switches the output off

  // With READ_OPTION 2 the loops are given as surfaces, one material id for each, under a single
  // heading.
  qvtest::write_text(run.path("input"), "* NO_LOOPS *  READ_OPTION *\n2 2\n* MAT_IDS *\n3\n4\n");
  ffile_open(ffile_control_input, "r");
  flux_loops = {};
  read_flux_loop_data();
  ffile_close(ffile_control_input);
  EXPECT_EQ(flux_loops.surfaces[1].MAT_IDS, 4);
}

TEST(CurrentSurfaceCards, EntriesGiveIdAndDirection) {
  qvtest::RunDirectory run;
  qvtest::write_text(run.path("input"), "* NO_SURFACES *\n3\n* MAT_ID_NOS *\n4 -7 9\n");
  ffile_open(ffile_control_input, "r");
  current_surfaces = {};
  current_surfaces.CUR_FLUX = 1;
  read_current_surface_data();
  ffile_close(ffile_control_input);
  ASSERT_EQ(current_surfaces.NO_SURFACES, 3);
  // The sign of an entry carries the direction and the id is its absolute value: -7 gives id 7
  // with direction 0, 9 gives direction 1.
  EXPECT_EQ(current_surfaces.surfaces[1].MAT_ID, 7);
  EXPECT_EQ(current_surfaces.surfaces[1].direction, 0);
  EXPECT_EQ(current_surfaces.surfaces[2].direction, 1);
}

// Bad counts and node numbers, a zero id and an id named twice (which would
// leave the second surface without elements) stop the run at the card.
TEST(FluxSectionCards, BadValuesAreCardErrors) {
  struct Case {
    const char *text;
    void (*read)();
  };
  // An entry 5 followed by -5 names the same id twice, since the sign is only the direction. The
  // last case announces two surfaces but lists one id.
  const Case cases[] = {
      {"* NO_LOOPS *  READ_OPTION *\n-1 0\n", read_flux_loop_data},
      {"* NO_LOOPS *  READ_OPTION *\n1 3\n", read_flux_loop_data},
      {"* NO_LOOPS *  READ_OPTION *\n1 0\n* NO_NODES *\n1\n", read_flux_loop_data},
      {"* NO_LOOPS *  READ_OPTION *\n1 0\n* NO_NODES *\n2\n* NODE_IDS *\n3 0\n", read_flux_loop_data},
      {"* NO_LOOPS *  READ_OPTION *\n1 1\n* LINE_MAT_IDS *\n0\n", read_flux_loop_data},
      {"* NO_LOOPS *  READ_OPTION *\n1000000 0\n", read_flux_loop_data},
      {"* NO_SURFACES *\n-2\n", read_current_surface_data},
      {"* NO_SURFACES *\n2\n* MAT_ID_NOS *\n5 0\n", read_current_surface_data},
      {"* NO_SURFACES *\n2\n* MAT_ID_NOS *\n5 -5\n", read_current_surface_data},
      {"* NO_SURFACES *\n2\n* MAT_ID_NOS *\n5\n", read_current_surface_data},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    qvtest::RunDirectory run;
    qvtest::write_text(run.path("input"), c.text);
    // The statement runs in a child process, so the exit with code 1 ends only the child and the
    // loop goes on. Opening and reading are joined in one expression so that both happen there,
    // and the message is matched against the child's stderr.
    EXPECT_EXIT((ffile_open(ffile_control_input, "r"), c.read()), testing::ExitedWithCode(1), "Error in card");
  }
}
