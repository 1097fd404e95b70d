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
