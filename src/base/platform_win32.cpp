// The platform layer on Windows; platform_posix.cpp is its POSIX counterpart,
// and CMake builds one of the two with platform_common.cpp.
#include "base/platform.h"
#include "base/platform_system.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {
// The folder part of `path`, with its separator: empty for a bare name.
std::string folderOf(const std::string& path) {
  std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}
}  // namespace

int createThread(pthread_t* id, const pthread_attr_t* attr, void* (*main)(void*), void* arg) {
  return pthread_create(id, attr, main, arg);
}

void quitWith(const char* message) {
  pendingFileGate.startQuitting();
  if (pendingSet) DeleteFileA(pendingPath);
  // A line another thread is writing is let finish, and none comes after
  // this report: it stays the last (the lock is this thread's to the exit).
  _lock_file(stderr);
  _write(2, message, static_cast<unsigned>(std::strlen(message)));
  _exit(1);
}

namespace {
// What the output path names now: a folder or a read-only file (refused,
// errno set), a device or a pipe (written directly), or a disk file or
// nothing yet (written through a temporary file).
enum class OutputPath { Refused, Direct, File };

OutputPath outputPath(const char* name) {
  DWORD attr = GetFileAttributesA(name);
  bool exists = attr != INVALID_FILE_ATTRIBUTES;
  if (exists && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return OutputPath::Refused;
  }
  // A device (NUL, CON) or a pipe is written directly.
  HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    if (!disk) return OutputPath::Direct;
  }
  if (exists && (attr & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return OutputPath::Refused;
  }
  return OutputPath::File;
}
}  // namespace

bool checkOutput(const char* name) {
  OutputPath kind = outputPath(name);
  if (kind != OutputPath::File) return kind == OutputPath::Direct;
  // The folder that is to take the temporary file.
  std::string folder = folderOf(name);
  DWORD at = GetFileAttributesA(folder.empty() ? "." : folder.c_str());
  if (at == INVALID_FILE_ATTRIBUTES || !(at & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOENT;
    return false;
  }
  // An output to be replaced ends with "Interrupted" from the start, as
  // once its temporary file is there.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  return true;
}

bool namesStandardOutput(const char* name) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = out != INVALID_HANDLE_VALUE && out != nullptr && GetFileType(out) == FILE_TYPE_DISK &&
              GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(out, &a) &&
              GetFileInformationByHandle(h, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(h);
  return same;
}

bool openOutput(OutputFile& out, const char* name) {
  out.f = nullptr;
  out.replaces = false;
  switch (outputPath(name)) {
    case OutputPath::Refused:
      return false;
    case OutputPath::Direct:
      out.f = std::fopen(name, "wb");
      return out.f != nullptr;
    case OutputPath::File:
      break;
  }
  std::string folder = folderOf(name);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  unsigned long long seed = static_cast<unsigned long long>(now.QuadPart) ^
                            (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
  for (int i = 0; i < 100; i++) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".crmset2rdf-%016llx", seed);
    std::string temporary = folder + suffix;
    // CREATE_NEW: never a file that is there already, nor through a link.
    // FILE_SHARE_DELETE: an interrupt while it is open can still remove it
    // (it goes when the process's handle closes at the exit).
    if (!pendingFileGate.startMaking()) awaitExit();
    HANDLE t = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (t == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      pendingFileGate.finishMaking();
      if (e == ERROR_FILE_EXISTS) continue;
      errno = e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? ENOENT
              : e == ERROR_ACCESS_DENIED                             ? EACCES
                                                                     : EIO;
      return false;
    }
    // Noted at once: what follows may allocate, and a run ending meanwhile
    // then removes the file.
    if (!recordPending(temporary.c_str(), -1)) {
      pendingFileGate.finishMaking();
      CloseHandle(t);
      DeleteFileA(temporary.c_str());
      errno = ENAMETOOLONG;
      return false;
    }
    pendingFileGate.finishMaking();
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(t), _O_BINARY);
    out.f = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!out.f) {
      if (fd >= 0) _close(fd);
      else CloseHandle(t);
      removePendingFile();
      pendingSet = 0;
      errno = ENOMEM;
      return false;
    }
    out.replaces = true;
    out.temporary = temporary;
    out.target = name;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    return true;
  }
  errno = EEXIST;
  return false;
}

// Windows has no signal mask: nothing is held off here.
void holdInterruptsForGood() {}

void resumeInterrupts() {}

bool moveIntoPlace(const OutputFile& out, int& e) {
  if (MoveFileExA(out.temporary.c_str(), out.target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  e = EACCES;
  return false;
}

void removePendingFile() { DeleteFileA(pendingPath); }

void awaitExit() {
  for (;;) Sleep(INFINITE);
}

void closeFolder(int) {}

void prepareConsole() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void waitForKey() {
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

bool sameFile(std::FILE* f, const char* nom) {
  HANDLE a = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  HANDLE b = CreateFileA(nom, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (b == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  bool isSame = GetFileType(a) == FILE_TYPE_DISK && GetFileInformationByHandle(a, &ia) &&
                GetFileInformationByHandle(b, &ib) &&
                ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  CloseHandle(b);
  return isSame;
}

bool isRegularFile(std::FILE* f) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  return GetFileType(h) == FILE_TYPE_DISK;
}

// A pipe's buffer is set by the program that makes it.
void widenPipeBuffer(std::FILE*) {}

// A file is read at the offset given, which several threads may do at once;
// anything else in order, through the C runtime.
long readFrom(std::FILE* f, bool regular, char* buf, std::size_t n, std::uint64_t offset) {
  DWORD k = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
  if (!regular) return _read(_fileno(f), buf, k);
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  OVERLAPPED ov = {};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD bytesRead = 0;
  if (!ReadFile(h, buf, k, &bytesRead, &ov)) {
    DWORD e = GetLastError();
    if (e == ERROR_HANDLE_EOF) return 0;
    errno = e == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
  }
  return static_cast<long>(bytesRead);
}

// No gathered write in the C runtime: the pieces go one after another.
bool writeParts(std::FILE* f, const char* const* p, const std::size_t* sizes, std::size_t n) {
  for (std::size_t i = 0; i < n; i++)
    if (sizes[i] && std::fwrite(p[i], 1, sizes[i], f) != sizes[i]) return false;
  return true;
}

int availableCores() {
  DWORD_PTR processMask = 0, sistema = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &sistema) || processMask == 0) return 1;
  int n = 0;
  for (; processMask; processMask &= processMask - 1) n++;
  return n;
}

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

std::uint64_t processId() { return GetCurrentProcessId(); }

bool listFolder(const std::string& path, std::vector<FolderEntry>& out) {
  std::string prefix = path.empty() || path.back() == '/' || path.back() == '\\' ? path : path + "\\";
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((prefix + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return false;
  }
  do {
    if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) continue;
    FolderEntry entry;
    entry.name = found.cFileName;
    bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) entry.folder = !link;
    else entry.regular = true;
    out.push_back(std::move(entry));
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return true;
}

bool isFolder(const char* path) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return false;
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY) return true;
  errno = ENOTDIR;
  return false;
}

bool regularFileSize(const char* path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a) || (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  size = (static_cast<std::uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  return true;
}

bool pathIdentity(const char* path, std::uint64_t (&id)[2]) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  id[0] = info.dwVolumeSerialNumber;
  id[1] = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool truncateFile(std::FILE* f, std::uint64_t size) {
  return _chsize_s(_fileno(f), static_cast<long long>(size)) == 0 &&
         _lseeki64(_fileno(f), static_cast<long long>(size), SEEK_SET) == static_cast<long long>(size);
}

bool isTerminal(std::FILE* f) { return _isatty(_fileno(f)) != 0; }
