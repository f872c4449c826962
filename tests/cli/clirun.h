#pragma once
// Runs harvix-cli with arguments in a sandbox environment and captures what
// it printed and its exit code.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TempDir;

struct CliResult {
  int Code = -1;
  std::string Out, Err;
};

CliResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env);

// The environment of a sandboxed run below root (a folder path ending in "/"):
// settings in config/, the program folder in program/, HOME in home/, and
// no proxy of this machine's environment between the program and loopback.
// extra is appended.
std::vector<std::string> SandboxEnv(const std::string& root, const std::vector<std::string>& extra = {});

// As RunCli, with every file the program writes limited to this many bytes
// (RLIMIT_FSIZE, SIGXFSZ ignored): a write past the limit fails with EFBIG,
// as a full disk fails with ENOSPC, for any user and without a mount.
CliResult RunCliWithFileLimit(const std::vector<std::string>& args, const std::vector<std::string>& env,
                              unsigned long long fileSizeLimit);

// Polls done until it holds (true) or the limit passes (false).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A link's path as the file system names it: "%XX" escapes decoded, as a
// browser does before it opens a file:// address.
std::string PercentDecode(const std::string& text);

// A harvix-cli left running, for tests that signal or race it.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env);
  ~CliProcess();
  pid_t Pid() const { return pid_; }
  void Signal(int signal);
  // Waits for the end; the exit code is -signal when a signal ended it.
  CliResult Wait();
  std::string ErrSoFar() const;

 private:
  std::unique_ptr<TempDir> dir_;
  pid_t pid_ = -1;
  bool waited_ = false;
};
