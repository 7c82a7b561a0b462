// Runs a benchmark program again as a child process, so that the peak memory
// of one measured case does not mask another's; the parent reads the child's
// peak resident memory through wait4.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvel::bench {

struct ChildRun {
  bool ok = false;         // ran and exited with status 0
  int status = -1;         // the wait status
  double peak_mib = 0.0;   // peak resident memory
};

// Runs `program` with `args` and waits for it.
inline ChildRun run_child_process(const std::string& program,
                                  const std::vector<std::string>& args) {
  std::fflush(stdout);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return {};
  }
  if (pid == 0) {
    ::execv(program.c_str(), argv.data());
    std::perror("execv");
    std::_Exit(127);
  }
  ChildRun run;
  struct rusage usage {};
  if (::wait4(pid, &run.status, 0, &usage) < 0) {
    std::perror("wait4");
    return run;
  }
  run.ok = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

}  // namespace orvel::bench
