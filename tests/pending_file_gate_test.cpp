// The gate between the thread that makes the temporary output file and a
// thread that ends the run: whichever comes first, a file that is made is
// noted before the ending thread looks for it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/pending_file_gate.h"

TEST(PendingFileGate, NoFileIsMadeOnceTheRunEnds) {
  PendingFileGate gate;
  EXPECT_TRUE(gate.startMaking());
  gate.finishMaking();
  gate.startQuitting();
  EXPECT_FALSE(gate.startMaking());
}

TEST(PendingFileGate, TheEndingThreadWaitsForTheNote) {
  PendingFileGate gate;
  std::atomic<int> noted{0};
  ASSERT_TRUE(gate.startMaking());
  std::thread quitter([&] {
    gate.startQuitting();
    EXPECT_EQ(noted.load(), 1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  noted.store(1);
  gate.finishMaking();
  quitter.join();
}

// The maker and the ending thread start together, many times: the file is
// either never made, or noted by the time the ending thread looks. A gate
// that lets the ending thread look first and the maker go on afterwards
// leaves the file behind in some of the rounds.
TEST(PendingFileGate, RacingRoundsLeaveNoFileBehind) {
  for (int round = 0; round < 5000; round++) {
    PendingFileGate gate;
    std::atomic<int> go{0}, made{0}, noted{0}, seen{-1};
    std::thread maker([&] {
      while (!go.load()) {
      }
      if (!gate.startMaking()) return;
      made.store(1);
      noted.store(1);
      gate.finishMaking();
    });
    std::thread quitter([&] {
      while (!go.load()) {
      }
      gate.startQuitting();
      seen.store(noted.load());
    });
    go.store(1);
    maker.join();
    quitter.join();
    if (made.load()) {
      ASSERT_EQ(seen.load(), 1) << "round " << round;
    }
  }
}
