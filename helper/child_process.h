#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// Outside programs are run by path with an argument list, never through a shell. Every
// descriptor the daemon opens is close-on-exec, so a child inherits only what is handed to it.

struct ChildSpec {
  // argv[0] is the program's path.
  std::vector<std::string> argv;
  // Variables set on top of the daemon's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Working directory; empty keeps the daemon's.
  std::string workDir;
  // Standard error joins standard output in the pipe; otherwise it is discarded.
  bool stderrToPipe = true;
};

// Starts the child with its standard output on a new pipe. False when the pipe or the fork
// fails, or when the child cannot execute the program (it is then reaped, and `why`, when
// given, tells the reason).
bool spawnWithPipe(const ChildSpec& spec, pid_t& pid, int& readFd, std::string* why = nullptr);

// Reads the descriptor to its end and closes it.
std::string readToEnd(int fd);

// Waits for the child, resuming after interruptions; the raw wait status, or -1.
int waitForChild(pid_t pid);

// Runs the program with standard error discarded and returns its standard output, "" when it
// cannot be started. The exit status is not examined.
std::string runCapture(const std::vector<std::string>& argv);

// Runs the program with standard output and error collected into `output` and waits; the wait
// status, or -1 when it cannot be started.
int runWithOutput(const std::vector<std::string>& argv, std::string& output);

// Runs the program with its output discarded and waits; the wait status, or -1 when the fork
// fails.
int runQuiet(const std::vector<std::string>& argv);
