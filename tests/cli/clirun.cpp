/*
 * Starts harvix-cli as a child process with a given environment and collects its exit code,
 * standard output and standard error. CliProcess forks and execs at construction, sends its output
 * to two files in a private temporary folder, and reads them back in Wait, or in ErrSoFar while
 * the child still runs. RunCli is a CliProcess that is waited for at once. RunCliWithFileLimit
 * reads the child's output through pipes instead, and ends a child that runs too long. WaitFor,
 * PercentDecode and SandboxEnv are helpers the tests call alongside.
 */
#include "cli/clirun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "support/tempdir.h"

CliProcess::CliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env)
    : dir_(std::make_unique<TempDir>()) {
  // Both paths are computed before fork, so the child only opens them; dir_ already exists because
  // it is built in the initializer list.
  const std::string outFile = dir_->File("out"), errFile = dir_->File("err");
  pid_ = fork();
  if (pid_ == 0) {
    // The strings stay alive through the call to execv, which is all putenv needs here.
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    const int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(HARVIX_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(HARVIX_CLI, argv.data());
    // Reached only when execv fails; the parent then sees exit code 127.
    _exit(127);
  }
}

CliProcess::~CliProcess() {
  // A test that never calls Wait still leaves no running or unreaped child; waited_ stops a second
  // waitpid on a pid already reaped.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void CliProcess::Signal(int signal) { kill(pid_, signal); }

// Can be polled through WaitFor while the child runs, to see how far it got.
std::string CliProcess::ErrSoFar() const { return ReadTextFile(dir_->File("err")); }

CliResult CliProcess::Wait() {
  int status = 0;
  // Output is read only after the child is reaped, so both files are complete.
  waitpid(pid_, &status, 0);
  waited_ = true;
  CliResult r;
  // A signal gives a negative code, so SIGKILL gives -9; anything else gives -1.
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
  r.Out = ReadTextFile(dir_->File("out"));
  r.Err = ReadTextFile(dir_->File("err"));
  return r;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // done is checked before each 10 ms sleep, so a condition that already holds returns true at
  // once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "my%20page" becomes "my page"; a "%" not followed by two hex digits, as in "%zz", is copied
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> SandboxEnv(const std::string& root, const std::vector<std::string>& extra) {
  // root must end in "/": "/tmp/x/" gives "HOME=/tmp/x/home". The proxy variables are set but
  // empty.
  std::vector<std::string> env{"HARVIX_CONFIG_DIR=" + root + "config", "HARVIX_HOME=" + root + "program",
                               "HOME=" + root + "home", "http_proxy=", "https_proxy=", "HTTP_PROXY=",
                               "HTTPS_PROXY=", "all_proxy=", "ALL_PROXY="};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

CliResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  return CliProcess(args, env).Wait();
}

CliResult RunCliWithFileLimit(const std::vector<std::string>& args, const std::vector<std::string>& env,
                              unsigned long long fileSizeLimit) {
  // The output goes through pipes: the limit would cut files short.
  int out[2], err[2];
  // A failed pipe returns a default CliResult, whose Code is -1.
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<char*> argv{const_cast<char*>(HARVIX_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(HARVIX_CLI, argv.data());
    _exit(127);
  }
  // The parent must close its write ends, or the reads would never see end of file.
  close(out[1]);
  close(err[1]);
  CliResult r;
  bool timedOut = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&r.Out, &r.Err};
  // A program that hangs is ended, so that its test fails instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // The loop runs until both pipes reach end of file or a read error. The 1000 ms poll timeout
  // lets the deadline be checked at least once a second.
  for (int open = 2; open > 0;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      timedOut = true;
    }
    if (poll(fds, 2, 1000) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips a negative fd, so a closed stream is not polled again.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
  if (timedOut) r.Err += "\n(ended after 90 s)";
  return r;
}
