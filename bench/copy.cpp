// copy IN OUT: copies IN to OUT through user space, read() into a 256 KiB
// buffer and write() it out, the same block size as the converter's. This is
// the floor of any program that has to look at every byte, and the reference
// of bench/run.sh.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kBlock = 256 * 1024;
char buffer[kBlock];

int fail(const char* what, const char* path) {
  std::fprintf(stderr, "copy: %s %s: %s\n", what, path, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy IN OUT\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  if (in < 0) return fail("cannot open", argv[1]);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return fail("cannot create", argv[2]);
  for (;;) {
    ssize_t n = read(in, buffer, kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read", argv[1]);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail("cannot write", argv[2]);
      }
      done += w;
    }
  }
  if (close(out) != 0) return fail("cannot write", argv[2]);
  close(in);
  return 0;
}
