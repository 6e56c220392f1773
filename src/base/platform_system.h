// What platform_common.cpp asks of the system's own file, platform_posix.cpp
// or platform_win32.cpp: the few steps in which the systems differ inside
// the functions they share, and the state of the temporary output file that
// both halves keep.
#pragma once

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "base/pending_file_gate.h"
#include "base/platform.h"

// The temporary output file's path, for `quitWith`, which may run in a
// signal handler: set while the file is there to be removed.
extern char pendingPath[8192];
extern volatile std::sig_atomic_t pendingSet;
// Its folder, open (-1 where the system has no such descriptor), and its
// name there.
extern int pendingFolder;
extern const char* pendingName;
// Notes `path`, made in the open folder `folder` (or -1), as the file to
// remove at an interrupt; false when it is too long to be kept.
bool recordPending(const char* path, int folder);
// Removes that file; safe in a signal handler.
void removePendingFile();
// The making of that file against the run's end (pending_file_gate.h).
extern PendingFileGate pendingFileGate;
// For a maker that found the run ending: it waits for the exit that the
// ending thread makes, holding nothing.
[[noreturn]] void awaitExit();
// The handler of the interrupts that remove the temporary output file.
extern "C" void onInterrupt(int);

// pthread_create, with what the system needs around it.
int createThread(pthread_t* id, const pthread_attr_t* attr, void* (*main)(void*), void* arg);

// From here on an interrupt waits, and is dropped at the exit: the output is
// put in place whole.
void holdInterruptsForGood();
// Puts the finished temporary file in place of its target; false with the
// errno value of the failure in `e`.
bool moveIntoPlace(const OutputFile& out, int& e);
// Closes the folder descriptor an output kept (OutputFile::folder).
void closeFolder(int folder);

std::uint64_t processId();
