// The platform layer on POSIX systems; platform_win32.cpp is its Windows
// counterpart, and CMake builds one of the two with platform_common.cpp.
#include "base/platform.h"
#include "base/platform_system.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// Removes the temporary file: from the folder it was made in, by that
// folder's descriptor, even when the folder was moved meanwhile.
void removePendingFile() {
  if (pendingFolder >= 0) unlinkat(pendingFolder, pendingName, 0);
  else unlink(pendingPath);
}

namespace {
// The folder part of `path`, with its separator: empty for a bare name.
std::string folderOf(const std::string& path) {
  std::size_t at = path.rfind('/');
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}
}  // namespace

// Interrupts go to the main thread alone, which can hold them off while it
// puts the output in place.
int createThread(pthread_t* id, const pthread_attr_t* attr, void* (*main)(void*), void* arg) {
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, &old);
  int r = pthread_create(id, attr, main, arg);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return r;
}

void prepareConsole() {}

void awaitExit() {
  for (;;) pause();
}

void quitWith(const char* message) {
  pendingFileGate.startQuitting();
  if (pendingSet) removePendingFile();
  // A line another thread is writing is let finish, and none comes after
  // this report: it stays the last (the lock is this thread's to the exit).
  flockfile(stderr);
  ssize_t ignored = write(2, message, std::strlen(message));
  (void)ignored;
  _exit(1);
}

namespace {

// SIGPIPE among them: a run writing a file meets no closed pipe of its own,
// and one sent to it ends it like the others. It is handled only while the
// temporary file is there: on standard output it keeps its default action.
const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void blockInterrupts(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kInterrupts) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, old);
}

// The file a symbolic link leads to, through up to 40 links: the file a
// rename is to replace. A link that leads to nothing yet names the file to
// be made.
std::string followLinks(const char* name) {
  std::string path = name;
  for (int i = 0; i < 40; i++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    ssize_t k = readlink(path.c_str(), link.data(), link.size());
    if (k <= 0 || static_cast<std::size_t>(k) >= link.size()) break;
    std::string to(link.data(), static_cast<std::size_t>(k));
    path = to[0] == '/' ? to : folderOf(path) + to;
  }
  return path;
}

}  // namespace

namespace {

// How the output `name` is to be written: directly (`direct`), or through a
// temporary file in the folder of `target`. False with errno set when it
// cannot be written at all, found without making anything.
bool planOutput(const char* name, struct stat& st, bool& exists, bool& direct, std::string& target) {
  exists = stat(name, &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  target = followLinks(name);
  // A file whose links lead to no path of it (/dev/stdout on a pipe) is not
  // one that can be replaced.
  struct stat at;
  direct = exists && (!S_ISREG(st.st_mode) || stat(target.c_str(), &at) != 0 || at.st_dev != st.st_dev ||
                      at.st_ino != st.st_ino);
  if (direct) return true;
  // A file that may not be written is not replaced either.
  if (exists && access(target.c_str(), W_OK) != 0) return false;
  // Nor one whose folder cannot take the temporary file.
  std::string folder = folderOf(target);
  return access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

void catchInterrupts() {
  for (int s : kInterrupts) {
    struct sigaction was;
    // One ignored (as under nohup) stays ignored.
    if (sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    struct sigaction a = {};
    a.sa_handler = onInterrupt;
    sigemptyset(&a.sa_mask);
    sigaction(s, &a, nullptr);
  }
}

}  // namespace

bool checkOutput(const char* name) {
  struct stat st;
  bool exists, direct;
  std::string target;
  if (!planOutput(name, st, exists, direct, target)) return false;
  // An output to be replaced ends with "Interrupted" from the start, as
  // once its temporary file is there.
  if (!direct) catchInterrupts();
  return true;
}

bool namesStandardOutput(const char* name) {
  struct stat a, b;
  return fstat(1, &a) == 0 && stat(name, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool openOutput(OutputFile& out, const char* name) {
  out.f = nullptr;
  out.replaces = false;
  struct stat st;
  bool exists, direct;
  std::string target;
  if (!planOutput(name, st, exists, direct, target)) return false;
  if (direct) {
    out.f = std::fopen(name, "wb");
    return out.f != nullptr;
  }
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  std::string temporary = folderOf(target) + ".crmset2rdf-XXXXXX";
  if (temporary.size() >= sizeof pendingPath) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::vector<char> made(temporary.begin(), temporary.end());
  made.push_back('\0');
  // The folder stays open until the end: the file made in it is removed
  // there, wherever the folder was moved meanwhile.
#ifdef O_PATH
  const int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  std::string folderPath = folderOf(target);
  int folder = open(folderPath.empty() ? "." : folderPath.c_str(), kFolderFlags);
  // From the file's making to the handlers' setting, an interrupt waits: it
  // would leave the file behind.
  sigset_t old;
  blockInterrupts(&old);
  if (!pendingFileGate.startMaking()) awaitExit();
  int fd = mkstemp(made.data());  // O_CREAT | O_EXCL: a new file, never through a link
  if (fd < 0) {
    int e = errno;
    pendingFileGate.finishMaking();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (folder >= 0) close(folder);
    errno = e;
    return false;
  }
  // The folder opened must be the one the file was made in.
  struct stat madeSt, there;
  const char* base = std::strrchr(made.data(), '/');
  base = base ? base + 1 : made.data();
  if (folder >= 0 && (fstat(fd, &madeSt) != 0 || fstatat(folder, base, &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                      madeSt.st_dev != there.st_dev || madeSt.st_ino != there.st_ino)) {
    close(folder);
    folder = -1;
  }
  recordPending(made.data(), folder);
  pendingFileGate.finishMaking();
  out.folder = folder;
  catchInterrupts();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Another owner cannot be given: the file is the caller's.
  }
  fchmod(fd, mode);
  out.f = fdopen(fd, "wb");
  if (!out.f) {
    int e = errno;
    close(fd);
    removePendingFile();
    pendingSet = 0;
    if (folder >= 0) close(folder);
    out.folder = -1;
    errno = e;
    return false;
  }
  out.replaces = true;
  out.temporary = made.data();
  out.target = target;
  return true;
}

namespace {
// The mask from before interrupts were held, given back when they are let
// through again: one the run was started with blocked stays blocked.
sigset_t maskBeforeHold;
bool holding = false;
}  // namespace

void holdInterruptsForGood() {
  if (holding) return;
  blockInterrupts(&maskBeforeHold);
  holding = true;
}

void resumeInterrupts() {
  if (!holding) return;
  holding = false;
  pthread_sigmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

bool moveIntoPlace(const OutputFile& out, int& e) {
  if (rename(out.temporary.c_str(), out.target.c_str()) == 0) return true;
  e = errno;
  return false;
}

void closeFolder(int folder) { close(folder); }

// A terminal stays open after the program ends: nothing to wait for.
void waitForKey() {}

bool sameOpenFile(std::FILE* a, std::FILE* b) {
  struct stat sa, sb;
  return fstat(fileno(a), &sa) == 0 && fstat(fileno(b), &sb) == 0 && S_ISREG(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int knownReadFailure(std::FILE* f) {
  struct stat a;
  return fstat(fileno(f), &a) == 0 && S_ISDIR(a.st_mode) ? EISDIR : 0;
}

std::uint64_t currentOffset(std::FILE* f) {
  off_t at = lseek(fileno(f), 0, SEEK_CUR);
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

bool sameFile(std::FILE* f, const char* nom) {
  struct stat a, b;
  if (fstat(fileno(f), &a) != 0 || stat(nom, &b) != 0) return false;
  // A regular file is destroyed by truncation, and what is written into the
  // pipe being read is lost; devices and sockets are legitimately both ends
  // (/dev/stdin and /dev/stdout on one terminal).
  return (S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode)) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isRegularFile(std::FILE* f) {
  struct stat a;
  return fstat(fileno(f), &a) == 0 && S_ISREG(a.st_mode);
}

void widenPipeBuffer(std::FILE* f) {
#ifdef F_SETPIPE_SZ
  struct stat a;
  if (fstat(fileno(f), &a) == 0 && S_ISFIFO(a.st_mode)) fcntl(fileno(f), F_SETPIPE_SZ, 1 << 20);
#else
  (void)f;
#endif
}

// No mapping of the file: one truncated during the run ends early instead of
// raising a signal.
long readFrom(std::FILE* f, bool regular, char* buf, std::size_t n, std::uint64_t offset) {
  for (;;) {
    ssize_t k = regular ? pread(fileno(f), buf, n, static_cast<off_t>(offset)) : read(fileno(f), buf, n);
    if (k >= 0 || errno != EINTR) return static_cast<long>(k);
  }
}

// The pieces go in gathered calls of up to 64 at a time.
bool writeParts(std::FILE* f, const char* const* p, const std::size_t* sizes, std::size_t n) {
  constexpr std::size_t kMaxIovec = 64;
  iovec v[kMaxIovec];
  for (std::size_t i = 0; i < n;) {
    std::size_t k = 0;
    for (; i < n && k < kMaxIovec; i++)
      if (sizes[i]) v[k++] = iovec{const_cast<char*>(p[i]), sizes[i]};
    iovec* q = v;
    while (k > 0) {
      ssize_t r = writev(fileno(f), q, static_cast<int>(k));
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A short write: the rest goes in the next call.
      std::size_t w = static_cast<std::size_t>(r);
      while (k > 0 && w >= q->iov_len) {
        w -= q->iov_len;
        q++;
        k--;
      }
      if (k > 0) {
        q->iov_base = static_cast<char*>(q->iov_base) + w;
        q->iov_len -= w;
      }
    }
  }
  return true;
}

int availableCores() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  int n = CPU_COUNT(&cpus);
  return n > 0 ? n : 1;
}

bool regularFileIdentity(std::FILE* f, std::uint64_t (&parts)[4]) {
  struct stat a;
  if (fstat(fileno(f), &a) != 0 || !S_ISREG(a.st_mode)) return false;
  parts[0] = static_cast<std::uint64_t>(a.st_dev);
  parts[1] = static_cast<std::uint64_t>(a.st_ino);
  parts[2] = static_cast<std::uint64_t>(a.st_size);
#ifdef __APPLE__
  const struct timespec& m = a.st_mtimespec;
#else
  const struct timespec& m = a.st_mtim;
#endif
  parts[3] = static_cast<std::uint64_t>(m.tv_sec) * 1000000000u + static_cast<std::uint64_t>(m.tv_nsec);
  return true;
}

std::uint64_t processId() { return static_cast<std::uint64_t>(getpid()); }

bool listFolder(const std::string& path, std::vector<FolderEntry>& out) {
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (!e) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FolderEntry entry;
    entry.name = e->d_name;
    // Looked at from the open folder, not by the whole path: a folder of
    // thousands of documents would walk the path once per entry. The
    // entry's own type, when the file system tells it, spares the look.
    struct stat st;
    if (e->d_type == DT_DIR) entry.folder = true;
    else if (e->d_type == DT_REG) entry.regular = true;
    else if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) entry.folder = true;
    else if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) entry.regular = true;
    out.push_back(std::move(entry));
  }
  int e = errno;
  closedir(d);
  errno = e;
  return e == 0;
}

bool isFolder(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

bool regularFileSize(const char* path, std::uint64_t& size) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool pathIdentity(const char* path, std::uint64_t (&id)[2]) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  id[0] = static_cast<std::uint64_t>(st.st_dev);
  id[1] = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool truncateFile(std::FILE* f, std::uint64_t size) {
  return ftruncate(fileno(f), static_cast<off_t>(size)) == 0 &&
         lseek(fileno(f), static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size);
}

bool isTerminal(std::FILE* f) { return isatty(fileno(f)) == 1; }
