// timer REPORT COMMAND [ARG...]: runs COMMAND and writes one line to REPORT:
//
//   WALL_NS USER_US SYS_US MAXRSS_KIB
//
// wall clock time in nanoseconds from just before the fork to the end of the
// wait, user and system CPU time of the child (all its threads) in
// microseconds, and its peak resident set in KiB. Exits with the status of
// COMMAND (128 + signal if it was killed). Affinity and environment are
// inherited, so `taskset -c 0,1 timer ...` confines the command too.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

long long nanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long microseconds(const timeval& tv) {
  return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: timer REPORT COMMAND [ARG...]\n");
    return 2;
  }
  // Opened before the clock starts, so that only the command is timed.
  std::FILE* report = std::fopen(argv[1], "w");
  if (!report) {
    std::fprintf(stderr, "timer: cannot create %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  long long t0 = nanoseconds();
  pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "timer: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "timer: cannot run %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "timer: wait: %s\n", std::strerror(errno));
      return 2;
    }
  }
  long long t1 = nanoseconds();
  std::fprintf(report, "%lld %lld %lld %ld\n", t1 - t0, microseconds(usage.ru_utime),
               microseconds(usage.ru_stime), usage.ru_maxrss);
  if (std::fclose(report) != 0) return 2;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 2;
}
