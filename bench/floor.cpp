// floor REPORT IN OUT: the physical floor of a conversion whose output is IN:
// reads IN into memory, then writes it into the fresh file OUT in 256 KiB
// blocks and closes it, and writes to REPORT, in the timer's format,
//
//   WALL_NS USER_US SYS_US MAXRSS_KIB
//
// the wall clock and CPU time of the write alone (creating OUT included).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

long long nanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long microseconds(const timeval& tv) { return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor REPORT IN OUT\n");
    return 2;
  }
  std::FILE* report = std::fopen(argv[1], "w");
  std::FILE* in = std::fopen(argv[2], "rb");
  if (!report || !in) {
    std::fprintf(stderr, "floor: %s\n", std::strerror(errno));
    return 2;
  }
  std::vector<char> data;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) data.insert(data.end(), buf, buf + n);
  std::fclose(in);
  rusage r0, r1;
  getrusage(RUSAGE_SELF, &r0);
  long long t0 = nanoseconds();
  int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "floor: %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  constexpr std::size_t kBlock = 256 * 1024;
  for (std::size_t off = 0; off < data.size();) {
    std::size_t k = data.size() - off < kBlock ? data.size() - off : kBlock;
    ssize_t w = write(fd, data.data() + off, k);
    if (w < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "floor: write: %s\n", std::strerror(errno));
      return 1;
    }
    off += static_cast<std::size_t>(w);
  }
  if (close(fd) != 0) return 1;
  long long t1 = nanoseconds();
  getrusage(RUSAGE_SELF, &r1);
  std::fprintf(report, "%lld %lld %lld %ld\n", t1 - t0, microseconds(r1.ru_utime) - microseconds(r0.ru_utime),
               microseconds(r1.ru_stime) - microseconds(r0.ru_stime), r1.ru_maxrss);
  return std::fclose(report) == 0 ? 0 : 2;
}
