/*
 * Checks command-line parsing, run control, stops, the run log, the run lock and the JSON failure
 * record. Calls that end the process run in death-test children, so the parent judges them by exit
 * status, standard error and the files left in the run directory; calls that return are checked in
 * place. The code under test works on globals such as run_directory, job_task and log_directory,
 * so tests set them before a call and several put a default back afterwards. Where files matter, a
 * RunDirectory object is made first and its paths are used for the checks.
 */
#include "run/run_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "core/exit.h"
#include "core/files.h"
#include "core/run_lock.h"
#include "core/run_log.h"
#include "input/control_input.h"
#include "json/tarn_json.h"
#include "test_support.h"

namespace {
// Puts both globals back to their defaults before parsing, so a result never carries over from an
// earlier call. The program name goes in at index 0, because the callers pass the options alone.
void parse(std::vector<const char *> args) {
  run_directory = nullptr;
  name_control_input = "input";
  args.insert(args.begin(), "quorvane");
  parse_command_line(static_cast<int>(args.size()), const_cast<char **>(args.data()));
}
}  // namespace

TEST(CommandLine, OptionsByFirstTwoCharacters) {
  parse({});
  EXPECT_EQ(run_directory, nullptr);
  EXPECT_EQ(name_control_input, "input");
  // Two characters decide the option: "-dir" is read as -d and "-fname" as -f. The three flags at
  // the end leave both results unchanged.
  parse({"-dir", "/tmp/run", "-fname", "ctl", "-m", "-b", "-z"});
  EXPECT_STREQ(run_directory, "/tmp/run");
  EXPECT_EQ(name_control_input, "ctl");
  // A value-taking option consumes the next argument whatever it looks like;
  // a later option overrides an earlier one.
  parse({"-a", "-d", "-f", "first", "-f", "second"});
  // "-a" took "-d" as its value, so no run directory was set and the next argument, "-f", was
  // again read as an option.
  EXPECT_EQ(run_directory, nullptr);
  EXPECT_EQ(name_control_input, "second");
  run_directory = nullptr;
}

TEST(CommandLineDeath, HelpGoesToStandardOutputWithStatus0) {
  const char *usage = "usage: quorvane \\[-d RUNDIR/\\] \\[-f CONTROL_INPUT\\]";
  // Help ends the parse at once: the "-x" after it would otherwise give status 2.
  for (const char *help : {"-h", "--help", "-help"}) {
    // Standard output is joined to standard error, which the matcher reads.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          parse({"-d", "/tmp/", help, "-x"});
        },
        testing::ExitedWithCode(0), usage)
        << help;
    // With standard output closed, the pattern for an empty text shows that nothing of the usage
    // goes to standard error, and that the status stays 0.
    EXPECT_EXIT(
        {
          close(STDOUT_FILENO);
          parse({help});
        },
        testing::ExitedWithCode(0), "^$")
        << help;
  }
}

TEST(CommandLineDeath, UsageErrorsEndWithStatus2) {
  const char *usage = "usage: quorvane \\[-d RUNDIR/\\] \\[-f CONTROL_INPUT\\]";
  EXPECT_EXIT(parse({"-x"}), testing::ExitedWithCode(2), std::string("unknown option: -x\n") + usage);
  // The first two characters here are "--", so the long spelling does not pass for -d.
  EXPECT_EXIT(parse({"--dir", "/tmp/"}), testing::ExitedWithCode(2), "unknown option: --dir");
  EXPECT_EXIT(parse({"rundir/"}), testing::ExitedWithCode(2), "unknown option: rundir/");
  // A value-taking option standing last has no value.
  EXPECT_EXIT(parse({"-d"}), testing::ExitedWithCode(2), std::string("missing value of the option: -d\n") + usage);
  EXPECT_EXIT(parse({"-f", "input", "-a"}), testing::ExitedWithCode(2), "missing value of the option: -a");
}

TEST(CommandLine, ExistingDirectoryWithoutSlashIsCompleted) {
  qvtest::RunDirectory run;
  // The directory name ends in a slash; dropping it gives the bare form that the parser has to
  // complete.
  std::string bare = run.dir().substr(0, run.dir().size() - 1);
  parse({"-d", bare.c_str()});
  EXPECT_EQ(std::string(run_directory), run.dir());
  // A prefix that names no directory stays a prefix.
  std::string prefix = run.dir() + "case_";
  parse({"-d", prefix.c_str()});
  EXPECT_EQ(std::string(run_directory), prefix);
  // A name that already ends in a slash gets no second one.
  parse({"-d", run.dir().c_str()});
  EXPECT_EQ(std::string(run_directory), run.dir());
  // The strings parsed above are local to this test, so the global is cleared before they go.
  run_directory = nullptr;
}

TEST(RunControl, PostprocessingOnlyQuery) {
  // By position: the answer is 1 when the first or fourth member is set and the second and third
  // are both 0. With no member set it is 0.
  struct Case {
    _JOB_TASK task;
    int expected;
  } cases[] = {{{0, 0, 0, 1}, 1}, {{1, 0, 0, 0}, 1}, {{1, 0, 0, 1}, 1},
               {{0, 0, 0, 0}, 0}, {{0, 1, 0, 1}, 0}, {{0, 0, 1, 1}, 0}};
  _JOB_TASK saved = job_task;
  for (const Case &c : cases) {
    job_task = c.task;
    EXPECT_EQ(IsOnlyDoPostprocessing(), c.expected);
  }
  job_task = saved;
}

TEST(RunControl, TimerAndDate) {
  double u, s;
  CPU_timer(&u, &s);
  // The first call's result is overwritten unchecked, as its interval may have begun before this
  // test; the second covers just the moment between the two calls.
  CPU_timer(&u, &s);
  EXPECT_GE(u, 0.0);
  EXPECT_LE(u, 1.0);
  EXPECT_EQ(s, 0.0);
  // Fractions of a second are measured, not whole seconds.
  usleep(30000);
  CPU_timer(&u, &s);
  // A sleeping process uses almost no processor time, so 30 ms of sleep can reach this bound only
  // if elapsed time is measured.
  EXPECT_GE(u, 0.029);
  EXPECT_LT(u, 0.999);
  // Room for 24 characters of date, the newline at index 24 and the terminating null.
  char date[26];
  asc_date_and_time(date);
  EXPECT_EQ(strlen(date), 25u);
  EXPECT_EQ(date[24], '\n');
}

TEST(RunControl, BannerFramesAndReleaseLine) {
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  print_title(f, "Sat Dec 12 10:00:00 2026\n");
  // The stream must be closed before text and size are read, since the memory stream brings them
  // up to date on a flush or close. The buffer then belongs to the caller, who frees it.
  fclose(f);
  std::string banner(text, size);
  free(text);
  std::vector<std::string> lines;
  // Cuts at each newline and keeps empty lines: "\n\nab\n" gives "", "" and "ab". Text after the
  // last newline would be left out.
  for (size_t start = 0, nl; (nl = banner.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(banner.substr(start, nl - start));
  // Stops the test here if the banner is short, before the fixed indexes up to 22 are read.
  ASSERT_GE(lines.size(), 24u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "    *Quorvane Quorvane Quorvane Quorvane Quorvane Quorvane Quorvane * ");
  for (int i = 3; i <= 14; ++i) {  // framed lines: 91 characters, "**" on both sides
    EXPECT_EQ(lines[i].size(), 91u) << i;
    EXPECT_EQ(lines[i].substr(0, 6), "    **") << i;
    EXPECT_EQ(lines[i].substr(88), "** ") << i;
  }
  EXPECT_EQ(lines[15], lines[2]);
  // The text starts at column 24: 6 characters of frame, then 18 of padding. It is 54 characters
  // long.
  EXPECT_EQ(lines[17].substr(6 + 18, 54), "Quorvane is advanced electro-magnetic analysis system,");
  EXPECT_EQ(lines[18], "    " + std::string(86, '*') + " ");
  EXPECT_EQ(lines[19], std::string(91, ' '));
  // Searching backwards from position 0 makes this a test of the line's beginning; whatever
  // follows the date is left open.
  EXPECT_EQ(lines[20].rfind("                        QUORVANE r12.0.19  64bit  July 26, 2022  ", 0), 0u) << lines[20];
  EXPECT_EQ(lines[21], "  QUORVANE has started at Sat Dec 12 10:00:00 2026");
  EXPECT_EQ(lines[22], " ");
}

TEST(ExitDeath, StatusIsLowEightBitsAndFilesClosed) {
  qvtest::RunDirectory run;
  std::string check = run.path("check");
  // The system keeps the low eight bits of the status: 999 - 3 * 256 = 231. The message still
  // shows the full code.
  EXPECT_EXIT(EXIT(999), testing::ExitedWithCode(231), "exception error occured!! no.= 999\n");
  EXPECT_NE(qvtest::read_text(check).find("exception error occured!! no.= 999\n"), std::string::npos);
  EXPECT_EXIT(EXIT(1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(EXIT_WITH_DETAILED_MESSAGE(1, "not written"), testing::ExitedWithCode(1), "");
}

// Inside a run a stop is raised, carries its code to the top and is finished
// there as EXIT finishes it outside a run.
TEST(Stops, RaisedInsideARunFinishedAtTheTop) {
  qvtest::RunDirectory run;
  {
    // While this object lives, EXIT throws RunStop instead of ending the process. The inner block
    // ends it before finish_stopped_run is called below.
    StopScope scope;
    EXPECT_THROW(EXIT(3), RunStop);
    try {
      EXIT_WITH_DETAILED_MESSAGE(4, "detail");
    } catch (const RunStop &stop) {
      EXPECT_EQ(stop.code, 4);
      EXPECT_EQ(stop.detail, "detail");
    }
  }
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Returns the code to its caller instead of exiting, after writing both messages and closing the
  // check file.
  EXPECT_EQ(finish_stopped_run(7), 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "job is finished\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "exception error occured!! no.= 7\n");
  EXPECT_EQ(ffile_check->state, FFILE_CLOSED);
}

// The whole program on the run directory; its status as the exit status, 1
// made 42 to tell it from an exit inside the run.
[[noreturn]] void run_to_exit_status(const std::string &dir) {
  char a0[] = "quorvane", a1[] = "-d";
  std::vector<char> d(dir.begin(), dir.end());
  d.push_back('\0');
  char *argv[] = {a0, a1, d.data(), nullptr};
  const int code = run_quorvane(3, argv);
  // _exit does not flush the stdio buffers, so without this step buffered messages could be lost.
  fflush(nullptr);
  _exit(code == 1 ? 42 : code);
}

// A run whose control input is missing stops in the reader; the stop reaches
// run_quorvane, which returns its code.
TEST(StopsDeath, RunReturnsTheCodeOfItsStop) {
  qvtest::RunDirectory run;
  const std::string dir = run.path("");
  // Status 42 shows that the code 1 came back as a return value; an exit with 1 inside the run
  // would have shown as 1.
  EXPECT_EXIT(run_to_exit_status(dir), testing::ExitedWithCode(42), "file input cannot be opened");
}

TEST(ExitDeath, ZeroCodeWritesOnlyClosingMessage) {
  testing::internal::CaptureStdout();
  // Code 0 returns to the caller, so no child process is needed here.
  clearProcessManagement(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "job is finished\n");
}

TEST(SignalDeath, TerminationReportsAndEndsWith255) {
  qvtest::RunDirectory run;
  std::string check = run.path("check");
  // Not flushed here: the check below expects this text in the file ahead of the signal's message,
  // so buffered output has to survive the signal.
  fprintf(ffile_check->fp, "before the signal\n");
  // The reported number is -1, whose low eight bits are 255.
  EXPECT_EXIT(
      {
        setCatchErrorFunctions();
        raise(SIGTERM);
      },
      testing::ExitedWithCode(255), "exception error occured!! no.= -1\n");
  std::string text = qvtest::read_text(check);
  EXPECT_NE(text.find("before the signal\nexception error occured!! no.= -1\n"), std::string::npos);
  EXPECT_EXIT(
      {
        setCatchErrorFunctions();
        raise(SIGFPE);
      },
      testing::ExitedWithCode(255), "");
}

TEST(RunLog, StartAndEndLinesInANewSharedLog) {
  qvtest::RunDirectory run;
  snprintf(log_directory, sizeof(log_directory), "%s", run.dir().c_str());
  snprintf(start_time, sizeof(start_time), "Sat Dec 12 10:00:00 2026\n");
  end_time[0] = '\0';
  start_log_file();
  snprintf(end_time, sizeof(end_time), "Sat Dec 12 11:00:00 2026\n");
  end_log_file();
  std::string log = qvtest::read_text(run.path("kav.log"));
  char user[256];
  getUsername(user, 0);
  EXPECT_EQ(log, std::string("START@Sat Dec 12 10:00:00 2026[") + user + "][QUORVANE r12.0.19  July 26, 2022]\n" +
                     "END@Sat Dec 12 11:00:00 2026[" + user + "][QUORVANE r12.0.19  July 26, 2022]\n");
  struct stat st;
  ASSERT_EQ(stat(run.path("kav.log").c_str(), &st), 0);
  // A common umask of 022 would cut a new file's mode 0666 to 0644, so the full mode has to hold
  // in spite of the umask.
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  snprintf(log_directory, sizeof(log_directory), "/tmp/");
}

TEST(RunLogDeath, LogThatCannotBeOpenedStopsTheRun) {
  qvtest::RunDirectory run;
  snprintf(log_directory, sizeof(log_directory), "%s", run.dir().c_str());
  qvtest::write_text(run.path("target"), "");
  // A symbolic link in the log's place is not followed: the log cannot be opened.
  ASSERT_EQ(symlink(run.path("target").c_str(), run.path("kav.log").c_str()), 0);
  snprintf(start_time, sizeof(start_time), "Sat Dec 12 10:00:00 2026\n");
  const std::string message = "error of opening kav.log file in " + run.path("kav.log") + "!\n";
  EXPECT_EXIT(start_log_file(), testing::ExitedWithCode(1), message);
  // Still empty: nothing was written through the link.
  EXPECT_EQ(qvtest::read_text(run.path("target")), "");
  EXPECT_NE(run.check_text().find(message), std::string::npos);
  // The END line stops the same way; so does a log directory that does not exist.
  EXPECT_EXIT(end_log_file(), testing::ExitedWithCode(1), message);
  snprintf(log_directory, sizeof(log_directory), "%s", run.path("absent/").c_str());
  EXPECT_EXIT(start_log_file(), testing::ExitedWithCode(1), "error of opening kav.log file in " + run.path("absent/kav.log"));
  snprintf(log_directory, sizeof(log_directory), "/tmp/");
}

TEST(RunLockDeath, SecondRunInOneDirectoryStops) {
  qvtest::RunDirectory run;
  // The death test's child runs this test again and makes the directory
  // anew, so the lock is held on the file the child will find: it is taken
  // again whenever the file is new.
  const std::string lock = run.path("quorvane.lock");
  // The lock lasts as long as the returned descriptor stays open, so the caller must keep it and
  // close it to let go. LOCK_NB makes a taken lock fail at once instead of waiting.
  auto hold = [&]() {
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  };
  int holder = hold();
  qvtest::write_text(run.path("output"), "the first run's print-out\n");
  EXPECT_EXIT(lock_run_directory(), testing::ExitedWithCode(1),
              "another run is using the run directory " + run.dir() + " \\(lock file " + lock + "\\)");
  // The refused run must stop before it touches the output of the run that holds the lock.
  EXPECT_EQ(qvtest::read_text(run.path("output")), "the first run's print-out\n");
  // Once the holder lets go, the next run takes the same file.
  close(holder);
  // Status 7 can be reached only if lock_run_directory returns, which shows that the lock was
  // obtained.
  EXPECT_EXIT(
      {
        lock_run_directory();
        exit(7);
      },
      testing::ExitedWithCode(7), "");
  struct stat st;
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(RunLockDeath, LinkOrSpecialFileInTheLockPlaceIsRefused) {
  qvtest::RunDirectory run;
  const std::string lock = run.path("quorvane.lock");
  qvtest::write_text(run.path("target"), "kept");
  ASSERT_EQ(symlink(run.path("target").c_str(), lock.c_str()), 0);
  EXPECT_EXIT(lock_run_directory(), testing::ExitedWithCode(1), "lock file " + lock + " of the run directory .* cannot be opened");
  EXPECT_EQ(qvtest::read_text(run.path("target")), "kept");
  ASSERT_EQ(unlink(lock.c_str()), 0);
  // Removing the link left its target alone; a FIFO now takes the name, and the refusal gives the
  // file's type as the reason.
  ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
  EXPECT_EXIT(lock_run_directory(), testing::ExitedWithCode(1), "not a regular file");
}

TEST(ExitDeath, ErrorStopWritesTheFailureRecordAsJson) {
  qvtest::RunDirectory run;
  EXPECT_EXIT(
      {
        ffile_open(ffile::print_json, "w");
        set_signal_json_descriptor(fileno(ffile::print_json->fp));
        initTarnJson();
        install_failure_record();  // as open_files does
        _addTarnJson_TagTag2("STEP", "TIME", 1.0);  // a value of the unfinished run
        error_message("**** Error in card No.%d in file %s ****\n", 4, "input");
        EXIT(1);
      },
      testing::ExitedWithCode(1), "Error in card No.4");
  // The error record replaces the unfinished run's values: STEP is gone. The message is the
  // formatted text without its final newline.
  EXPECT_EQ(qvtest::read_text(run.path("output.json")),
            "{\"ERROR\":{\"EXIT_CODE\":1,\"MESSAGE\":\"**** Error in card No.4 in file input ****\"}}");
  // A signal writes the record itself.
  EXPECT_EXIT(
      {
        ffile_open(ffile::print_json, "w");
        set_signal_json_descriptor(fileno(ffile::print_json->fp));
        setCatchErrorFunctions();
        raise(SIGTERM);
      },
      testing::ExitedWithCode(255), "");
  // The record holds the status as the system reports it, 255 and not -1; 15 is the number of
  // SIGTERM.
  EXPECT_EQ(qvtest::read_text(run.path("output.json")),
            "{\"ERROR\":{\"EXIT_CODE\":255,\"MESSAGE\":\"TERMINATED NO=15\"}}");
}

TEST(ExitDeath, UnconvergedResultIsRecordedAndTheRunGoesOn) {
  qvtest::RunDirectory run;
  // Reporting the missing convergence returns, so the run can add values and close its files. The
  // child ends with 5 if the reported text can still be read back after that, otherwise with 6.
  EXPECT_EXIT(
      {
        ffile_open(ffile::print_json, "w");
        initTarnJson();
        install_failure_record();
        report_unconverged_result("the linear solver did not converge");
        _addTarnJson_TagTag2("STEP", "TIME", 1.0);
        ffile::close(0);
        exit(unconverged_result() == "the linear solver did not converge" ? 5 : 6);
      },
      testing::ExitedWithCode(5), "");
  // Unlike an error stop, this keeps the results beside the record. The recorded code 3 is
  // independent of the process status, which is 5 here.
  EXPECT_EQ(qvtest::read_text(run.path("output.json")),
            "{\"ERROR\":{\"EXIT_CODE\":3,\"MESSAGE\":\"the linear solver did not converge\"},"
            "\"STEP\":{\"TIME\":[ 1.00000000000e+00]}}");
}
