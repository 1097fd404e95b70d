// Binary records in a fresh run directory, for the tests of the binary-file
// services and of the readers built on them.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/blocked_read_write.h"
#include "test_support.h"

// Binary records in a fresh run directory.
struct BinaryFiles : testing::Test {
  char dir[64] = "/tmp/qv_blocked_XXXXXX";
  std::string prefix;
  std::vector<_FFILE *> records;
  char *saved_run_directory = run_directory;

  void SetUp() override {
    ASSERT_NE(mkdtemp(dir), nullptr);
    qvtest::keep_scratch_dir_until_exit(dir);
    prefix = std::string(dir) + "/";
    run_directory = prefix.data();
  }
  void TearDown() override {
    for (_FFILE *f : records) {
      ffile_close(f);
      std::string path = prefix + f->name;
      unlink(path.c_str());
      FREE(&f->name, "ffile->name");
      FREE(&f, "ffile");
    }
    // What a death test's child wrote goes too.
    qvtest::remove_live_scratch_dir();
    run_directory = saved_run_directory;
  }
  _FFILE *make(const char *name) {
    records.push_back(ffile_create(name, FFILE_BINARY));
    return records.back();
  }
  // A closed record whose file holds the given bytes.
  _FFILE *file_with(const char *name, const std::vector<char> &bytes) {
    _FFILE *f = make(name);
    ffile_open(f, "w");
    if (!bytes.empty()) blocked_write(bytes.data(), 1, bytes.size(), f);
    ffile_close(f);
    return f;
  }
};
