// What compilation leaves in the check file, and evaluations of different
// handles on several threads at once.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/files.h"
#include "expression_fixture.h"

namespace {

TEST(CheckFile, ShowsEveryStatement) {
  char directory[] = "/tmp/qv_expression_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::string prefix = std::string(directory) + "/";
  char *saved_directory = run_directory;
  _FFILE *saved_check = ffile_check;
  run_directory = prefix.data();
  ffile_check = ffile_create("check", FFILE_TEXT);
  ffile_open(ffile_check, "w");

  _UD *ud = compile_text("a = 2;\n  f(t) = a*t;;\n");
  double t = 1.5, d = 0.0;
  EXPECT_EQ(parser_get_value(ud, &t, nullptr, nullptr, nullptr, nullptr, &d), 3.0);

  ffile_close(ffile_check);
  ffile_check = saved_check;
  run_directory = saved_directory;
  std::ifstream in(prefix + "check");
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "a = 2;\nf(t) = a*t;;\n");
  std::remove((prefix + "check").c_str());
  rmdir(directory);
}

// Each evaluation keeps its machine state in its own record, so different
// handles can be evaluated on different threads at the same time.
TEST(Concurrency, DifferentHandlesOnDifferentThreads) {
  const int kThreads = 4;
  std::vector<_UD *> handles;
  for (int k = 0; k < kThreads; ++k)
    handles.push_back(compile_text("c = " + std::to_string(k + 1) + "; g(u) = c*u*u; f(t) = g(t) + sin(t);;"));
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < 2000; ++i) {
        double t = 0.001 * i, d = 0.0;
        double v = parser_get_value(handles[k], &t, nullptr, nullptr, nullptr, "t", &d);
        double c = k + 1.0;
        if (std::fabs(v - (c * t * t + std::sin(t))) > 1e-12 || std::fabs(d - (2 * c * t + std::cos(t))) > 1e-12)
          ++mismatches[k];
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int k = 0; k < kThreads; ++k) EXPECT_EQ(mismatches[k], 0) << "handle " << k;
}

}  // namespace
