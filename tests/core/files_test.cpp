#include "core/files.h"

#include <gtest/gtest.h>

#include "core/allocate.h"
#include "core/exit.h"
#include "test_support.h"

TEST(Files, TableNamesAndStates) {
  qvtest::RunDirectory run;
  EXPECT_STREQ(ffile_control_input->name, "input");
  EXPECT_STREQ(ffile_print_out->name, "output");
  EXPECT_STREQ(ffile_t_matrix->name, "system_t_matrix");
  EXPECT_STREQ(ffile_PSIM->name, "PSIMout");
  EXPECT_EQ(ffile_mesh_data->text_or_binary, FFILE_BINARY);
  EXPECT_EQ(ffile_mesh_data->state, FFILE_CLOSED);
  EXPECT_EQ(ffile_mesh_data->block_size, 327600);
  EXPECT_EQ(ffile_check->state, FFILE_WRITING);
  ffile_post_set(0);
  EXPECT_STREQ(ffile_post_b_surf->name, "boundary_surface");
  EXPECT_STREQ(ffile_post_b_integ->name, "B_integ");
}

TEST(Files, ReopeningRewindsAndKeepsState) {
  qvtest::RunDirectory run;
  _FFILE *f = ffile_create("data", FFILE_TEXT);
  FILE *fp = ffile_open(f, "w");
  fputs("first line\n", fp);
  f->line_count = 5;
  // A second opening for writing rewinds instead of emptying the file.
  EXPECT_EQ(ffile_open(f, "w"), fp);
  EXPECT_EQ(f->line_count, 0);
  fputs("FIRST", fp);
  // Opening for reading an open-for-writing record keeps the writing state.
  ffile_open(f, "r");
  EXPECT_EQ(f->state, FFILE_WRITING);
  ffile_close(f);
  EXPECT_EQ(f->state, FFILE_CLOSED);
  EXPECT_EQ(qvtest::read_text(run.path("data")), "FIRST line\n");
  ffile_open(f, "r");
  EXPECT_EQ(f->state, FFILE_READING);
  ffile_close(f);
  FREE(&f->name);
  FREE(&f);
}

TEST(Files, CloseIgnoresNullClosedAndDisabled) {
  qvtest::RunDirectory run;
  ffile_close(nullptr);
  _FFILE *f = ffile_create("never", FFILE_TEXT);
  ffile_close(f);
  EXPECT_EQ(f->state, FFILE_CLOSED);
  f->state = FFILE_DISABLED;
  EXPECT_EQ(ffile_open(f, "w"), nullptr);
  ffile_close(f);
  EXPECT_EQ(f->state, FFILE_DISABLED);
  FREE(&f->name);
  FREE(&f);
}

TEST(Files, QuietOpenAndRunDirectoryPrefix) {
  qvtest::RunDirectory run;
  _FFILE *missing = ffile_create("absent", FFILE_TEXT);
  EXPECT_EQ(ffile_open2(missing, "r"), nullptr);
  EXPECT_EQ(missing->state, FFILE_CLOSED);
  FILE *fp = fopen_dir("plain", "w");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  EXPECT_TRUE(std::filesystem::exists(run.path("plain")));
  EXPECT_EQ(fopen_dir("no/such/dir", "r"), nullptr);
  FREE(&missing->name);
  FREE(&missing);
}

TEST(FilesDeath, OpenFailureNamesFileWithoutDirectory) {
  qvtest::RunDirectory run;
  _FFILE *f = ffile_create("missing_mesh", FFILE_TEXT);
  EXPECT_EXIT(ffile_open(f, "r"), testing::ExitedWithCode(1), "\\*\\*\\*\\*  file missing_mesh cannot be opened \\*\\*\\*\\* \n");
  EXPECT_NE(run.check_text().find("****  file missing_mesh cannot be opened **** \n"), std::string::npos);
  EXPECT_EQ(run.check_text().find(run.dir()), std::string::npos);
}

TEST(Files, ClearFilesReleasesHandles) {
  qvtest::RunDirectory run;
  ffile_post_set(0);
  clear_files();
  EXPECT_EQ(ffile_check, nullptr);
  EXPECT_EQ(ffile_control_input, nullptr);
  EXPECT_EQ(ffile_post_elem, nullptr);
  EXPECT_EQ(ffile_PSIM, nullptr);
  EXPECT_NE(ffile_post_magnetic, nullptr);  // not among the released records
}

// A file whose data cannot reach the disk (a link to /dev/full, as a full
// disk) stops the run where it is closed or where the run checks its writes,
// naming the file; files that took their data pass both.
TEST(Files, WrittenFilesPassTheWriteCheck) {
  qvtest::RunDirectory run;
  _FFILE *f = ffile_create("result", FFILE_TEXT);
  fputs("values\n", ffile_open(f, "w"));
  ffile_check_writes();
  EXPECT_TRUE(ffile_close_checked(f));
  EXPECT_EQ(qvtest::read_text(run.path("result")), "values\n");
  FREE(&f->name);
  FREE(&f);
}

TEST(FilesDeath, FailedWriteStopsAtCloseNamingTheFile) {
  qvtest::RunDirectory run;
  std::filesystem::create_symlink("/dev/full", run.path("magnetic"));
  _FFILE *f = ffile_create("magnetic", FFILE_TEXT);
  fputs("values\n", ffile_open(f, "w"));
  EXPECT_EXIT(ffile_close(f), testing::ExitedWithCode(1), "\\*\\*\\*\\*  file magnetic cannot be written \\*\\*\\*\\* \n");
  // This process's stream is still open: the write check of a later test
  // of the process would stop on it.
  EXPECT_FALSE(ffile_close_checked(f));
}

TEST(FilesDeath, FailedWriteStopsAtTheWriteCheck) {
  qvtest::RunDirectory run;
  std::filesystem::create_symlink("/dev/full", run.path("output.json"));
  _FFILE *f = ffile_create("output.json", FFILE_TEXT);
  fputs("{}", ffile_open(f, "w"));  // still in the stream's buffer
  EXPECT_EXIT(ffile_check_writes(), testing::ExitedWithCode(1), "file output.json cannot be written");
  // The stream that failed earlier fails its close too, even with nothing left to flush.
  FILE *fp = f->fp;
  fflush(fp);
  EXPECT_FALSE(ffile_close_checked(f));
  EXPECT_NE(run.check_text().find("file output.json cannot be written"), std::string::npos);
  FREE(&f->name);
  FREE(&f);
}
