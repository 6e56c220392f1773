// What differs between operating systems: the system's wording of a failure,
// the key wait on an interactive console, file identity, reading a file,
// threads and the cores this process may use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Called first in main: on Windows the standard streams are switched to
// binary mode, so that messages, documents read from standard input and
// written to standard output have the same bytes as elsewhere (a bare LF, no
// CR added or taken). Does nothing on other systems.
void prepareConsole();

// The system's description of the last failed library or system call.
const char* systemErrorText();

// Waits for one key press, unechoed and unbuffered, when the program runs in
// a Windows console window of its own (opened for it, as when it is started
// from the file manager), which would otherwise close before its message can
// be read. Returns at once everywhere else: in a terminal the user started it
// from, under a script, and always on other systems.
void waitForKey();

// True when `nom` names the same existing regular file or pipe as the open
// stream `f` (also through a hard or symbolic link).
bool sameFile(std::FILE* f, const char* nom);

// True when the open streams `a` and `b` are the same regular file.
bool sameOpenFile(std::FILE* a, std::FILE* b);

// The errno value of a failure that reading `f` is sure to meet and that the
// system tells without reading (a folder); 0 otherwise.
int knownReadFailure(std::FILE* f);

// Where the next read of `f` starts, for a regular file that is standard
// input, which the caller may have read some of already; 0 when unknown.
std::uint64_t currentOffset(std::FILE* f);

// True when the open stream `f` is a regular file, read at known offsets;
// anything else (a pipe, a terminal, a device) is read as it comes.
bool isRegularFile(std::FILE* f);

// When `f` is a pipe, asks for a larger pipe buffer (1 MiB, where the system
// allows it): the writer then hands over more per wake-up, and the reads that
// would each wait for it are fewer. Nothing else changes when it is refused.
void widenPipeBuffer(std::FILE* f);

// Reads up to `n` bytes of `f` into `buf`: at `offset` for a regular file,
// the next ones otherwise. The count, 0 at the end, -1 with errno set.
long readFrom(std::FILE* f, bool regular, char* buf, std::size_t n, std::uint64_t offset);

// Writes the `n` pieces `p[i]` of `sizes[i]` bytes in order, gathered in one
// call where the system has one; false with errno set on a failure.
bool writeParts(std::FILE* f, const char* const* p, const std::size_t* sizes, std::size_t n);

// The cores this process may run on (its affinity), at least 1.
int availableCores();

// A thread with a small stack: the conversions keep their depth on the heap.
struct Thread {
  void* id = nullptr;
};
// False when the system cannot start one.
bool startThread(Thread& thread, void (*body)(void*), void* arg);
void joinThread(Thread& thread);
// Lets a thread that may be blocked in a read end with the process.
void detachThread(Thread& thread);

// What tells the regular file open as `f` apart from every other file, and
// from its own contents at another time: its device (volume), its file
// number, its size and its last modification time. False for anything that
// is not a regular file (a pipe, a terminal, a device).
bool regularFileIdentity(std::FILE* f, std::uint64_t (&parts)[4]);

// Values that no other run shares: random bits from the system, where it
// gives them, the time and the process id.
void runIdentity(std::uint64_t (&parts)[4]);

// An output file that appears whole: a regular file, or one still to be
// made, is written to a temporary file of its own folder (a new name, made
// exclusively) that is put in its place at the end. Anything else (a device,
// a pipe) is written directly, as it is opened.
struct OutputFile {
  std::FILE* f = nullptr;  // open until `closeOutput`
  bool replaces = false;   // written to a temporary file
  std::string temporary;   // its path
  std::string target;      // the file it replaces: the output path, its links followed
  int folder = -1;         // the temporary file's folder, open where the system allows
};

// Tells, before anything is read or made, whether `name` can be opened as
// the output: false with errno set, as `openOutput` would fail, for a
// folder, an existing file that may not be written, or a file to be made
// in a folder that is missing or cannot take a new file (checked with
// access(W_OK | X_OK)). Nothing is created or changed; for an output to be
// replaced, the interrupts end the run with "Interrupted" from then on.
bool checkOutput(const char* name);

// True when `name` is the file open as standard output (same device and
// file number): it is then written through standard output itself, which
// keeps what the caller put there before and after.
bool namesStandardOutput(const char* name);

// Opens the output `name`, leaving an existing file as it is: a folder, a
// file that may not be written, a temporary file that cannot be made fail
// with errno set, as a plain open would. An interrupt (SIGINT, SIGTERM,
// SIGHUP, and SIGPIPE where there is one) from then on removes the temporary
// file and ends the run with "Interrupted".
bool openOutput(OutputFile& out, const char* name);
// Closes the stream; false with errno set on a failure.
bool closeOutput(OutputFile& out);
// Closes it if still open, and puts the temporary file in place of the
// output (an output path that is a symbolic link: of its target), keeping
// the permissions of the file replaced; false with errno set on a failure.
bool commitOutput(OutputFile& out);
// Closes it if still open, and removes the temporary file: the output stays
// as it was.
void discardOutput(OutputFile& out);
// commitOutput and discardOutput hold interrupts off from then on, for the
// output to be in place whole at the exit; a run that goes on to other
// outputs lets them through again here (one that came meanwhile ends it now).
void resumeInterrupts();

// A folder's entry, as listed.
struct FolderEntry {
  std::string name;      // within the folder
  bool folder = false;   // a folder itself, not through a link
  bool regular = false;  // a regular file, also through a link
};
// The entries of the folder `path`, "." and ".." left out, in no order;
// false with errno set when it cannot be read.
bool listFolder(const std::string& path, std::vector<FolderEntry>& out);

// True when `path` names a folder (links followed); false with errno set
// otherwise.
bool isFolder(const char* path);

// The size of the regular file `path` (links followed); false for anything
// else, or when it cannot be looked at.
bool regularFileSize(const char* path, std::uint64_t& size);

// What tells the existing file `path` apart from every other (links
// followed): its device and file number; false when it cannot be looked at.
bool pathIdentity(const char* path, std::uint64_t (&id)[2]);

// Cuts the file open as `f` back to `size` bytes, and writes on from there;
// false with errno set on a failure.
bool truncateFile(std::FILE* f, std::uint64_t size);

// True when `f` is a terminal (a console on Windows).
bool isTerminal(std::FILE* f);

// Ends the process at once with status 1, after removing the temporary
// output file and writing `message` to standard error: for a failure that
// leaves no thread to report it (memory that runs out where a thread cannot
// carry on). Safe in a signal handler.
[[noreturn]] void quitWith(const char* message);
