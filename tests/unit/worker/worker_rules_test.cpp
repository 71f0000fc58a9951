/*
 * Tables the PassesProgress rules and checks the default worker count for a local database file
 * and for one reached through a server.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>

#include "worker/worker_host.h"
#include "worker/worker_pool.h"

namespace tramolin {
namespace {

using std::chrono::milliseconds;

TEST(ProgressTest, TheClearingZeroAlwaysPassesOtherValuesAtMostEveryTwentiethOfASecond) {
  struct Case {
    int percent;
    int last_passed;
    milliseconds since_passed;
    bool passes;
  };
  // A zero that repeats a passed zero, an unchanged value, and 5 after a last value of -1 are all
  // refused; 50 ms is enough to let 38 pass.
  for (const Case& c :
       {Case{0, 37, milliseconds(1), true}, Case{0, 0, milliseconds(500), false},
        Case{38, 37, milliseconds(49), false}, Case{38, 37, milliseconds(50), true},
        Case{37, 37, milliseconds(500), false}, Case{5, -1, milliseconds(0), false}}) {
    EXPECT_EQ(PassesProgress(c.percent, c.last_passed, c.since_passed), c.passes)
        << c.percent << " after " << c.last_passed << ", " << c.since_passed.count() << " ms";
  }
}

TEST(WorkerConcurrencyTest, ADatabaseFileOpenedHereGetsOneWorkerAndOneBehindAServerOnePerCore) {
  DatabaseSettings database;
  database.server = "";
  EXPECT_EQ(DefaultWorkerConcurrency(database), 1);
  // Any nonempty server counts as a server, and the expected count is clamped to at least one
  // because idealThreadCount can report a nonpositive value.
  database.server = "127.0.0.1/3050";
  EXPECT_EQ(DefaultWorkerConcurrency(database), std::max(1, QThread::idealThreadCount()));
}

}  // namespace
}  // namespace tramolin
