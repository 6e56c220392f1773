#include "platform.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <random>

#ifdef _WIN32
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

const char* descripcioSistema() { return std::strerror(errno); }


namespace {
struct Arrencada {
  void (*funcio)(void*);
  void* arg;
};

void* arrencar(void* p) {
  Arrencada a = *static_cast<Arrencada*>(p);
  delete static_cast<Arrencada*>(p);
  a.funcio(a.arg);
  return nullptr;
}
}  // namespace

bool iniciarFil(Fil& fil, void (*funcio)(void*), void* arg) {
  Arrencada* a = new (std::nothrow) Arrencada{funcio, arg};
  pthread_t* id = new (std::nothrow) pthread_t;
  if (!a || !id) {
    delete a;
    delete id;
    return false;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  int r = pthread_create(id, &attr, arrencar, a);
  pthread_attr_destroy(&attr);
  if (r != 0) {
    delete a;
    delete id;
    return false;
  }
  fil.id = id;
  return true;
}

void esperarFil(Fil& fil) {
  pthread_t* id = static_cast<pthread_t*>(fil.id);
  if (!id) return;
  pthread_join(*id, nullptr);
  delete id;
  fil.id = nullptr;
}

void deixarFil(Fil& fil) {
  pthread_t* id = static_cast<pthread_t*>(fil.id);
  if (!id) return;
  pthread_detach(*id);
  delete id;
  fil.id = nullptr;
}

#ifdef _WIN32

void prepararConsola() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void esperarTecla() {
  // _isatty is also true for the NUL device; only a real console has a mode.
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
  // A console shared with another process (the shell the user typed the
  // command in) stays open after the exit; one holding this process alone
  // was opened for it and closes with it.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  _getch();
}

static bool fileIdentity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
}

bool sameOpenFile(std::FILE* a, std::FILE* b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return fileIdentity(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(a))), ia) &&
         fileIdentity(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(b))), ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

// A folder cannot be opened as a file here: its open fails first.
int knownReadFailure(std::FILE*) { return 0; }

std::uint64_t currentOffset(std::FILE* f) {
  long long at = _lseeki64(_fileno(f), 0, SEEK_CUR);
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

bool mateixFitxer(std::FILE* f, const char* nom) {
  HANDLE a = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  HANDLE b = CreateFileA(nom, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (b == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  bool mateix = GetFileType(a) == FILE_TYPE_DISK && GetFileInformationByHandle(a, &ia) &&
                GetFileInformationByHandle(b, &ib) &&
                ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  CloseHandle(b);
  return mateix;
}

bool esFitxerRegular(std::FILE* f) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  return GetFileType(h) == FILE_TYPE_DISK;
}

// A pipe's buffer is set by the program that makes it.
void widenPipeBuffer(std::FILE*) {}

// A file is read at the offset given, which several threads may do at once;
// anything else in order, through the C runtime.
long llegirDe(std::FILE* f, bool regular, char* buf, std::size_t n, std::uint64_t offset) {
  DWORD k = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
  if (!regular) return _read(_fileno(f), buf, k);
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  OVERLAPPED ov = {};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD llegit = 0;
  if (!ReadFile(h, buf, k, &llegit, &ov)) {
    DWORD e = GetLastError();
    if (e == ERROR_HANDLE_EOF) return 0;
    errno = e == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
  }
  return static_cast<long>(llegit);
}

// No gathered write in the C runtime: the pieces go one after another.
bool escriureA(std::FILE* f, const char* const* p, const std::size_t* mida, std::size_t n) {
  for (std::size_t i = 0; i < n; i++)
    if (mida[i] && std::fwrite(p[i], 1, mida[i], f) != mida[i]) return false;
  return true;
}

int nuclisDisponibles() {
  DWORD_PTR proces = 0, sistema = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &proces, &sistema) || proces == 0) return 1;
  int n = 0;
  for (; proces; proces &= proces - 1) n++;
  return n;
}

#else

void prepararConsola() {}

// A terminal stays open after the program ends: nothing to wait for.
void esperarTecla() {}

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

bool mateixFitxer(std::FILE* f, const char* nom) {
  struct stat a, b;
  if (fstat(fileno(f), &a) != 0 || stat(nom, &b) != 0) return false;
  // Only a regular file is destroyed by truncation; devices and pipes are
  // legitimately both ends (/dev/stdin and /dev/stdout on one terminal).
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool esFitxerRegular(std::FILE* f) {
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
long llegirDe(std::FILE* f, bool regular, char* buf, std::size_t n, std::uint64_t offset) {
  for (;;) {
    ssize_t k = regular ? pread(fileno(f), buf, n, static_cast<off_t>(offset)) : read(fileno(f), buf, n);
    if (k >= 0 || errno != EINTR) return static_cast<long>(k);
  }
}

// The pieces go in gathered calls of up to 64 at a time.
bool escriureA(std::FILE* f, const char* const* p, const std::size_t* mida, std::size_t n) {
  constexpr std::size_t kMaxIovec = 64;
  iovec v[kMaxIovec];
  for (std::size_t i = 0; i < n;) {
    std::size_t k = 0;
    for (; i < n && k < kMaxIovec; i++)
      if (mida[i]) v[k++] = iovec{const_cast<char*>(p[i]), mida[i]};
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

int nuclisDisponibles() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  int n = CPU_COUNT(&cpus);
  return n > 0 ? n : 1;
}

#endif

#ifdef _WIN32

bool regularFileIdentity(std::FILE* f, std::uint64_t (&parts)[4]) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!fileIdentity(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))), info)) return false;
  parts[0] = info.dwVolumeSerialNumber;
  parts[1] = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  parts[2] = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  parts[3] = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
             info.ftLastWriteTime.dwLowDateTime;
  return true;
}

static std::uint64_t processId() { return GetCurrentProcessId(); }

#else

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

static std::uint64_t processId() { return static_cast<std::uint64_t>(getpid()); }

#endif

void runIdentity(std::uint64_t (&parts)[4]) {
  parts[0] = parts[1] = 0;
  try {
    std::random_device bits;
    parts[0] = (static_cast<std::uint64_t>(bits()) << 32) ^ bits();
    parts[1] = (static_cast<std::uint64_t>(bits()) << 32) ^ bits();
  } catch (const std::exception&) {
    // No random source: the time and the process id remain.
  }
  parts[2] = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) << 1);
  parts[3] = processId();
}
