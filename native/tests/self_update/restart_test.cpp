// The restart after an update, run in a child process that it replaces: the program it
// becomes lists its own descriptors (it is a copy of ls), so the test sees what crossed the exec.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "self_update/kept_bundle.h"
#include "self_update/restart.h"

namespace {

namespace fs = std::filesystem;
using selfupdate_test::read_file;
using selfupdate_test::TempDir;
using selfupdate_test::write_file;

// What the child printed (log lines, then the listing of the program it became) and how it ended.
struct Child {
  std::string out;
  int status = -1;
};

Child restart_in_child(const fs::path& program) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // As libraries do: a descriptor opened without close-on-exec.
    if (::open("/dev/null", O_RDONLY) < 0) ::_exit(90);
    char arg0[] = "ls", arg1[] = "/proc/self/fd";
    char* argv[] = {arg0, arg1, nullptr};
    const std::string error = self_update::restart_as(program, argv);
    std::printf("restart failed: %s\n", error.c_str());
    std::fflush(stdout);
    ::_exit(91);
  }
  ::close(pipe_fds[1]);
  Child child;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) child.out.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) child.status = WEXITSTATUS(status);
  return child;
}

// The descriptor numbers ls listed: its standard streams and the folder it reads.
std::string listing(const std::string& out) {
  std::string numbers;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) numbers += line + " ";
  }
  return numbers;
}

void install_ls(const fs::path& at) {
  fs::create_directories(at.parent_path());
  fs::copy_file("/bin/ls", at, fs::copy_options::overwrite_existing);
  ::chmod(at.c_str(), 0755);
}

struct Restart : ::testing::Test {
  TempDir dir;
  fs::path bundle = dir.path() / "quorvander-launcher";
  fs::path program = bundle / "quorvander-launcher";
  fs::path previous = self_update::previous_bundle(bundle);
};

TEST_F(Restart, TheNewProgramGetsNothingButTheStandardStreams) {
  install_ls(program);
  const Child child = restart_in_child(program);
  EXPECT_EQ(child.status, 0) << child.out;
  EXPECT_EQ(listing(child.out), "0 1 2 3 ") << child.out;
}

TEST_F(Restart, ANewProgramThatCannotStartGivesWayToTheOldBundle) {
  write_file(program, "not a program the system can start");
  ::chmod(program.c_str(), 0755);
  install_ls(previous / "quorvander-launcher");
  write_file(previous / "old.txt", "old bundle");

  const Child child = restart_in_child(program);
  EXPECT_EQ(child.status, 0) << child.out;
  EXPECT_EQ(listing(child.out), "0 1 2 3 ") << "the old program did not run, or not alone\n" << child.out;
  EXPECT_NE(child.out.find("[quor_self_update][ERROR] could not start the new launcher " + program.string() +
                           ": Exec format error (os error 8); putting the previous one back"),
            std::string::npos)
      << child.out;
  EXPECT_EQ(read_file(bundle / "old.txt"), "old bundle");
  EXPECT_EQ(read_file(previous / "quorvander-launcher"), "not a program the system can start");
}

TEST_F(Restart, WithoutAKeptBundleTheFailureIsReported) {
  write_file(program, "not a program the system can start");
  ::chmod(program.c_str(), 0755);
  const Child child = restart_in_child(program);
  EXPECT_EQ(child.status, 91) << child.out;
  EXPECT_NE(child.out.find("restart failed: no previous bundle is kept at " + previous.string()), std::string::npos)
      << child.out;
  EXPECT_EQ(read_file(program), "not a program the system can start");
}

}  // namespace
