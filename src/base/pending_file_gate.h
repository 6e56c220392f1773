// Who may touch the temporary output file while the process may end at any
// moment: the thread that makes it, and a thread (or signal handler) that
// ends the run, such as a worker out of memory.
#pragma once

#include <atomic>

// State table (making, quitting):
//
//   (0, 0)  no file is being made; a made one is noted (pendingSet) or none
//           is there
//   (1, 0)  a file is being made: a quitter waits until it is noted
//   (0, 1)  the run is ending: no file is made any more, and the quitter
//           removes the noted one
//   (1, 1)  passing: the maker withdraws without making the file, or it has
//           made it and the quitter waits for the note
//
// Transitions: startMaking (0,q)->(1,q), then finishMaking (1,q)->(0,q);
// startQuitting (m,0)->(m,1), then waits for m = 0.
//
// Lock rules: no lock, only these two flags, so that a signal handler may
// quit. Each side stores its own flag before it loads the other's, all in
// sequential consistency: then at least one of the two sees the other. A
// maker that sees the quitter never makes the file; a quitter that sees the
// maker waits, and the note written before finishMaking is visible to it
// once it sees making fall to 0. Between startMaking and finishMaking the
// maker neither allocates nor waits, and its interrupts are held off.
class PendingFileGate {
 public:
  // False when the run is ending: then the caller makes no file and waits
  // for the exit.
  bool startMaking() {
    making_.store(1);
    if (quitting_.load()) {
      making_.store(0);
      return false;
    }
    return true;
  }

  // The file is noted, or its making failed.
  void finishMaking() { making_.store(0); }

  // From here on no file is made; returns once none is being made, so that
  // the caller removes the noted one. Safe in a signal handler.
  void startQuitting() {
    quitting_.store(1);
    while (making_.load()) {
    }
  }

 private:
  std::atomic<int> making_{0};
  std::atomic<int> quitting_{0};
};
