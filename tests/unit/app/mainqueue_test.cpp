/*
 * Covers a queue that hands jobs from worker threads to one main thread, marked by setMainThread.
 * post only queues a job and calls the wake-up hook once per batch; processPending runs the queued
 * jobs in order and returns how many ran. sync runs its job inline on the main thread; from a
 * worker it queues the job and blocks until the main thread has run it, or returns false without
 * running it once its stop token is requested. The tests pump with waitForWork, bounded to 50 ms,
 * followed by processPending.
 */
#include "app/mainqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(MainQueue, SyncFromAWorkerRunsOnTheMainThreadAndWaits) {
  MainQueue q;
  q.setMainThread();
  const auto mainId = std::this_thread::get_id();
  std::atomic<bool> ranOnMain{false}, returned{false};
  std::thread worker([&] {
    q.sync([&] { ranOnMain = std::this_thread::get_id() == mainId; });
    returned = true;
  });
  // Without this pump the worker's sync would never return and join would hang; the 50 ms bound
  // lets the loop recheck returned.
  while (!returned) {
    q.waitForWork(std::chrono::milliseconds(50));
    q.processPending();
  }
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainQueue, SyncOnTheMainThreadRunsInline) {
  MainQueue q;
  q.setMainThread();
  int n = 0;
  EXPECT_TRUE(q.sync([&] { ++n; }));
  EXPECT_EQ(n, 1);
  // Zero, because the inline sync queued nothing.
  EXPECT_EQ(q.processPending(), 0);
}

TEST(MainQueue, PostedJobsRunInOrderWhenPumped) {
  MainQueue q;
  q.setMainThread();
  std::string order;
  int wakes = 0;
  q.setWakeUp([&] { ++wakes; });
  q.post([&] { order += 'a'; });
  q.post([&] { order += 'b'; });
  EXPECT_EQ(order, "");
  EXPECT_EQ(q.processPending(), 2);
  EXPECT_EQ(order, "ab");
  // One wake-up for the batch: the second job found it already announced.
  EXPECT_EQ(wakes, 1);
  q.post([&] { order += 'c'; });
  // The queue was emptied by processPending, so this post starts a new batch and wakes again.
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(q.processPending(), 1);
  EXPECT_EQ(order, "abc");
}

TEST(MainQueue, EachSyncWorkerReturnsWhenItsOwnJobHasRun) {
  MainQueue q;
  q.setMainThread();
  constexpr int kWorkers = 4, kRounds = 200;
  std::atomic<int> done{0};
  std::vector<int> counts(kWorkers, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        // counts[w] is incremented on the main thread but read here; before + 1 holds only because
        // sync returns after its own job has run.
        const int before = counts[w];
        // The job ran, on the main thread, before sync returned.
        ASSERT_TRUE(q.sync([&] { ++counts[w]; }));
        ASSERT_EQ(counts[w], before + 1);
      }
      ++done;
    });
  // Four workers of 200 rounds each make 800 sync jobs, all run by this loop.
  while (done < kWorkers) {
    q.waitForWork(std::chrono::milliseconds(50));
    q.processPending();
  }
  for (auto& t : workers) t.join();
  for (const int n : counts) EXPECT_EQ(n, kRounds);
}

TEST(MainQueue, AStoppedWorkerGivesUpWithoutRunningItsJob) {
  MainQueue q;
  q.setMainThread();
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::jthread worker([&](std::stop_token st) { result = q.sync([&] { ran = true; }, st) ? 1 : 0; });
  // The main thread never pumps: it stops the worker instead, as a shutdown does.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  worker.request_stop();
  worker.join();
  // Zero means sync returned false; pumping afterwards still leaves the job unrun.
  EXPECT_EQ(result, 0);
  q.processPending();
  EXPECT_FALSE(ran);
}

}  // namespace
