// Binary records in a fresh run directory, for the tests of the binary-file
// services and of the readers built on them.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/allocate.h"
#include "core/blocked_read_write.h"

// The directory of the fixture running in this process. A death test's
// child that made its own (the threadsafe style runs the fixture again)
// leaves by exit without TearDown; this removes it then. A forked child
// shares its parent's directory and leaves it to the parent.
inline std::string &binary_files_live_dir() {
  static std::string dir;
  return dir;
}
inline pid_t &binary_files_live_pid() {
  static pid_t pid = 0;
  return pid;
}
inline void binary_files_remove_live_dir() {
  if (binary_files_live_dir().empty() || binary_files_live_pid() != getpid()) return;
  std::error_code ignored;
  std::filesystem::remove_all(binary_files_live_dir(), ignored);
  binary_files_live_dir().clear();
}

// Binary records in a fresh run directory.
struct BinaryFiles : testing::Test {
  char dir[64] = "/tmp/qv_blocked_XXXXXX";
  std::string prefix;
  std::vector<_FFILE *> records;
  char *saved_run_directory = run_directory;

  void SetUp() override {
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The name is stored before the handler is registered, so that the
    // handler runs before the name's own destructor at exit.
    binary_files_live_dir() = dir;
    binary_files_live_pid() = getpid();
    static const bool registered = std::atexit(binary_files_remove_live_dir) == 0;
    (void)registered;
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
    binary_files_remove_live_dir();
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
