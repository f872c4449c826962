#include "app/mainqueue.h"

void MainQueue::setMainThread() {
  std::lock_guard lock(mutex_);
  mainId_ = std::this_thread::get_id();
}

bool MainQueue::isMainThread() const {
  std::lock_guard lock(mutex_);
  return mainId_ == std::this_thread::get_id();
}

void MainQueue::setWakeUp(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool MainQueue::push(Job job, std::function<void()>& wake) {
  bool notify = false;
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = jobs_.empty();
    jobs_.push_back(std::move(job));
    // A queue that held work already has had its wake-up: the main thread
    // takes the whole queue when it comes.
    if (first) wake = wake_;
    notify = first && mainWaiting_;
  }
  if (notify) queued_.notify_one();
  return first;
}

bool MainQueue::sync(const std::function<void()>& fn, std::stop_token stop) {
  if (isMainThread()) {
    fn();
    return true;
  }
  // The waiter lives on the heap: a job abandoned at a stop may still be
  // running on the main thread when this returns.
  auto waiter = std::make_shared<Waiter>();
  std::function<void()> wake;
  push(Job{[&fn] { fn(); }, waiter}, wake);
  if (wake) wake();
  // Registered before taking the lock: a stop already requested runs the
  // callback right here, and it takes the lock itself.
  std::stop_callback onStop(stop, [&waiter] {
    std::lock_guard l(waiter->Mutex);
    waiter->Finished.notify_one();
  });
  {
    std::unique_lock lock(waiter->Mutex);
    waiter->Finished.wait(lock, [&] { return waiter->Done || stop.stop_requested(); });
    if (waiter->Done) return true;
  }
  // Still queued: take it out so it never runs after we gave up (fn is a
  // reference to the caller's function).
  {
    std::lock_guard lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
      if (it->Sync == waiter) {
        jobs_.erase(it);
        return false;
      }
  }
  // Already taken by the main thread: wait for it, it cannot block on us.
  std::unique_lock lock(waiter->Mutex);
  waiter->Finished.wait(lock, [&] { return waiter->Done; });
  return true;
}

void MainQueue::post(std::function<void()> fn) {
  std::function<void()> wake;
  push(Job{std::move(fn), nullptr}, wake);
  if (wake) wake();
}

int MainQueue::processPending() {
  std::deque<Job> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(jobs_);
  }
  for (auto& job : batch) {
    job.Fn();
    if (job.Sync) {
      {
        std::lock_guard lock(job.Sync->Mutex);
        job.Sync->Done = true;
      }
      job.Sync->Finished.notify_one();
      // The waiter may return at once: nothing of the job is used after this.
      job.Fn = nullptr;
    }
  }
  return static_cast<int>(batch.size());
}

void MainQueue::waitForWork(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  mainWaiting_ = true;
  queued_.wait_for(lock, timeout, [&] { return !jobs_.empty(); });
  mainWaiting_ = false;
}

MainQueue& MainThread() {
  static MainQueue queue;
  return queue;
}
