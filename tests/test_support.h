// Helpers shared by the unit tests: a scratch run directory with the file
// table open, and reading a file back.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files.h"

namespace qvtest {

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A directory under the system temp directory named after the running test,
// emptied, with its closing "/". Death tests re-run the test in a child
// process, which then writes into the same directory the parent reads.
// The name also carries a hash of the test program's path, so that two
// checkouts testing at once on one machine do not share directories.
inline std::string make_test_dir() {
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::string name = "qvtest_" + std::to_string(getuid()) + "_" + std::to_string(std::hash<std::string>{}(exe) % 1000000) +
                     "_" + info->test_suite_name() + "_" + info->name();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

// A scratch directory that a fixture made in this process (mkdtemp) and
// removes in its TearDown. A death test's child runs the fixture again (the
// threadsafe style) and leaves by exit, without TearDown: its own directory
// is removed at exit instead. A forked child shares its parent's directory
// and leaves it to the parent. One directory per process at a time.
inline std::string &live_scratch_dir() {
  static std::string dir;
  return dir;
}
inline pid_t &live_scratch_pid() {
  static pid_t pid = 0;
  return pid;
}
inline void remove_live_scratch_dir() {
  if (live_scratch_dir().empty() || live_scratch_pid() != getpid()) return;
  std::error_code ignored;
  std::filesystem::remove_all(live_scratch_dir(), ignored);
  live_scratch_dir().clear();
}
inline void keep_scratch_dir_until_exit(const std::string &dir) {
  // The name is stored before the handler is registered, so that the
  // handler runs before the name's own destructor at exit.
  live_scratch_dir() = dir;
  live_scratch_pid() = getpid();
  static const bool registered = std::atexit(remove_live_scratch_dir) == 0;
  (void)registered;
}

// Points the file table at a scratch run directory and opens the check file
// there, as the start of a run does (without the banner and the run log).
class RunDirectory {
 public:
  RunDirectory() : dir_(make_test_dir()) {
    static std::string kept;
    kept = dir_;
    run_directory = kept.data();
    ffile_set();
    open_check_file();
  }
  ~RunDirectory() {
    clear_files();
    run_directory = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string &dir() const { return dir_; }
  std::string path(const std::string &name) const { return dir_ + name; }
  std::string check_text() const {
    if (ffile_check && ffile_check->fp) fflush(ffile_check->fp);
    return read_text(path("check"));
  }

 private:
  std::string dir_;
};

}  // namespace qvtest
