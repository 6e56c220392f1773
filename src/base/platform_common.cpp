// The platform layer's functions that read the same on every system; each
// system's steps inside them come from platform_posix.cpp or
// platform_win32.cpp (platform_system.h).
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <random>

#include "base/platform.h"
#include "base/platform_system.h"

const char* systemErrorText() { return std::strerror(errno); }

char pendingPath[8192];
// Read by `quitWith`, also from a signal handler, to decide whether there is a file to remove.
volatile std::sig_atomic_t pendingSet = 0;
int pendingFolder = -1;
const char* pendingName = pendingPath;
PendingFileGate pendingFileGate;

bool recordPending(const char* path, int folder) {
  // Nothing here allocates: the file is already made, and running out of
  // memory now would leave it behind.
  std::size_t n = std::strlen(path);
  // The terminator needs room too: a path of 8191 bytes fits, one of 8192 is refused.
  if (n >= sizeof pendingPath) return false;
  std::memcpy(pendingPath, path, n + 1);
  const char* slash = std::strrchr(pendingPath, '/');
  // Points into `pendingPath`, at the part after the last slash: "out/a" gives "a", the name
  // `unlinkat` takes relative to the open folder.
  pendingName = slash ? slash + 1 : pendingPath;
  pendingFolder = folder;
  // Set last: a quitter that finds it set must find the path, name and folder complete.
  pendingSet = 1;
  return true;
}

// The folder an output kept open, closed once its file is in place or gone.
static void releaseFolder(OutputFile& out) {
  if (out.folder >= 0) closeFolder(out.folder);
  out.folder = -1;
}

extern "C" void onInterrupt(int) { quitWith("Interrupted\n"); }

// `fclose` writes out what is still buffered, so a full disk may show only here. The stream is
// gone even on failure, hence the cleared pointer: it must not be closed twice.
bool closeOutput(OutputFile& out) {
  int r = std::fclose(out.f);
  out.f = nullptr;
  return r == 0;
}

bool commitOutput(OutputFile& out) {
  bool ok = true;
  int e = 0;
  if (out.f && !closeOutput(out)) {
    ok = false;
    e = errno;
  }
  if (out.replaces) {
    holdInterruptsForGood();
    int moveError = 0;
    if (!moveIntoPlace(out, moveError)) {
      if (ok) e = moveError;
      ok = false;
      removePendingFile();
    }
    // Cleared before the folder is closed, as removal goes through that descriptor.
    pendingSet = 0;
    releaseFolder(out);
    out.replaces = false;
  }
  // Set last, since closing the folder may change errno; 0 on success.
  errno = e;
  return ok;
}

void discardOutput(OutputFile& out) {
  if (out.f) closeOutput(out);
  if (out.replaces) {
    holdInterruptsForGood();
    // Must come before `releaseFolder`, whose descriptor it may use.
    removePendingFile();
    pendingSet = 0;
    releaseFolder(out);
    out.replaces = false;
  }
}

namespace {
struct ThreadStart {
  void (*body)(void*);
  void* arg;
};

void* threadMain(void* p) {
  ThreadStart a = *static_cast<ThreadStart*>(p);
  // The new thread owns its start record and frees it before the body runs, however long that
  // takes.
  delete static_cast<ThreadStart*>(p);
  a.body(a.arg);
  return nullptr;
}
}  // namespace

bool startThread(Thread& thread, void (*body)(void*), void* arg) {
  ThreadStart* a = new (std::nothrow) ThreadStart{body, arg};
  pthread_t* id = new (std::nothrow) pthread_t;
  if (!a || !id) {
    delete a;
    delete id;
    return false;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  int r = createThread(id, &attr, threadMain, a);
  pthread_attr_destroy(&attr);
  // No thread took over the record, so both allocations are still freed here.
  if (r != 0) {
    delete a;
    delete id;
    return false;
  }
  thread.id = id;
  return true;
}

void joinThread(Thread& thread) {
  pthread_t* id = static_cast<pthread_t*>(thread.id);
  // Null when the thread never started or was already joined or detached, so a repeated call does
  // nothing.
  if (!id) return;
  pthread_join(*id, nullptr);
  delete id;
  thread.id = nullptr;
}

void detachThread(Thread& thread) {
  pthread_t* id = static_cast<pthread_t*>(thread.id);
  if (!id) return;
  pthread_detach(*id);
  delete id;
  thread.id = nullptr;
}

void runIdentity(std::uint64_t (&parts)[4]) {
  parts[0] = parts[1] = 0;
  try {
    std::random_device bits;
    // Two 32-bit draws, the first in the upper half; a part stays 0 if a draw throws.
    parts[0] = (static_cast<std::uint64_t>(bits()) << 32) ^ bits();
    parts[1] = (static_cast<std::uint64_t>(bits()) << 32) ^ bits();
  } catch (const std::exception&) {
    // No random source: the time and the process id remain.
  }
  parts[2] = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) << 1);
  parts[3] = processId();
}
