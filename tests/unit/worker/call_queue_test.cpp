/*
 * Checks that CallQueue runs calls posted from other threads on the queue's own thread, once each
 * and in each poster's order, and that calls still pending when the queue is destroyed are dropped
 * without running. It also spot-checks PassesProgress at the progress interval.
 */
#include "worker/call_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <thread>
#include <vector>

#include "worker/worker_host.h"

namespace tramolin {
namespace {

TEST(CallQueueTest, CallsFromOtherThreadsRunOnTheQueuesThreadOnceEachInTheOrderOfEachThread) {
  CallQueue queue;
  constexpr int kThreads = 3;
  constexpr int kCalls = 200;
  std::vector<std::vector<int>> seen(kThreads);
  bool all_on_this_thread = true;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // Each call records its poster's index t and its position i, so order is checked within
        // each thread only, not across threads.
        queue.Post([&, t, i] {
          all_on_this_thread &= QThread::currentThread() == queue.thread();
          seen[t].push_back(i);
        });
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  // The posters are joined first so every call is queued before this single drain runs them on
  // this thread.
  QCoreApplication::processEvents();
  EXPECT_TRUE(all_on_this_thread);
  for (const std::vector<int>& calls : seen) {
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(calls[i], i);
  }
}

TEST(CallQueueTest, CallsStillWaitingGoWithTheQueueWithoutRunning) {
  auto captured = std::make_shared<int>(0);
  bool ran = false;
  {
    CallQueue queue;
    queue.Post([captured, &ran] { ran = true; });
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  // A count of one shows the destroyed queue also released its copy of the lambda's captures.
  EXPECT_EQ(captured.use_count(), 1);
}

TEST(WorkerProgressTest, ClearsAtOnceAndOtherwiseChangesAtMostEveryTwentiethOfASecond) {
  EXPECT_TRUE(PassesProgress(0, 37, std::chrono::milliseconds(1)));
  EXPECT_FALSE(PassesProgress(38, 37, std::chrono::milliseconds(49)));
  EXPECT_TRUE(PassesProgress(38, 37, kProgressInterval));
}

}  // namespace
}  // namespace tramolin
