// The threads that serve connections: reused while work keeps coming, grown
// whenever every thread is busy, and let go after a long idle spell; the
// connections that wait for a thread, up to a bound; and the line of threads
// that could not be started.
#include <pthread.h>

#include <algorithm>
#include <thread>

#include "Kolmar/HTTPServer/Connection.h"
#include "Kolmar/Util.h"

namespace kolmar::http {

// An idle thread waits on its own condition variable, so that a hand-over
// wakes exactly the thread that was given the connection. Records are never
// freed: a thread that ends leaves its record to the next new one (see
// README.md, "Threads, locks and lifetimes").
struct ConnectionPool::Worker {
  std::condition_variable wake;
  int fd = -1;
};

// What a new serving thread is started with.
struct ConnectionPool::Start {
  ConnectionPool* pool;
  int fd;
};

ConnectionPool::ConnectionPool(Serve serve, StartFailed startFailed, RepeatedFailureLine::Write writeFailureLine,
                               const PoolSettings& settings)
    : serve_(std::move(serve)), startFailed_(std::move(startFailed)), settings_(settings),
      startFailures_(std::move(writeFailureLine), settings.failureLineInterval) {
  // Starting a thread takes tens of microseconds; a thread of its own does it
  // so that accepting goes on meanwhile.
  std::thread([this] { spawnerLoop(); }).detach();
}

void ConnectionPool::dispatch(int fd) {
  std::unique_lock lock(mutex_);
  if (idle_.empty() && waiting_.size() >= settings_.maxWaiting) {
    // Enough connections wait already: the caller (the accepting thread)
    // waits too, and the kernel's listen backlog holds new connections.
    ++heldDispatches_;
    waitingShrank_.wait(lock, [this] { return !idle_.empty() || waiting_.size() < settings_.maxWaiting; });
    --heldDispatches_;
  }
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->fd = fd;
    lock.unlock();
    // Outside the lock, so the worker does not wake into a held mutex. Worker
    // records are never freed, so this is safe even if the worker has already
    // moved on; a record reused meanwhile only sees a spurious wake-up.
    worker->wake.notify_one();
    return;
  }
  waiting_.push_back(fd);
  lock.unlock();
  spawnWanted_.notify_one();
}

int ConnectionPool::takeWaiting() {
  const int fd = waiting_.front();
  waiting_.pop_front();
  waitingShrank_.notify_one();
  return fd;
}

void ConnectionPool::spawnerLoop() {
  const auto hasWaiting = [this] { return !waiting_.empty(); };
  std::unique_lock lock(mutex_);
  for (;;) {
    // While failures are counted, wait no longer than until their line is
    // due: with idle threads taking every connection no start may be tried
    // for a long while, and the count must not wait for that.
    if (const auto due = startFailures_.dueAt()) {
      if (!spawnWanted_.wait_until(lock, *due, hasWaiting)) {
        lock.unlock();
        startFailures_.settleWhenDue(Clock::now());
        lock.lock();
        continue;
      }
    } else {
      spawnWanted_.wait(lock, hasWaiting);
    }
    const int fd = takeWaiting();
    ++threads_;
    lock.unlock();
    const int error = startThread(fd);
    if (error == 0) {
      // Not `settle`: starts that fail and work by turns would then write a
      // line for nearly every failure.
      startFailures_.settleWhenDue(Clock::now());
    } else {
      lock.lock();
      --threads_;
      lock.unlock();
      startFailed_(fd, error);
      startFailures_.failed(failureText("", operation::startThread, error), Clock::now());
      std::this_thread::sleep_for(settings_.startFailurePause);
    }
    lock.lock();
  }
}

int ConnectionPool::startThread(int fd) {
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) return error;
  error = pthread_attr_setstacksize(&attributes, settings_.stackBytes);
  if (error == 0) error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (error == 0) {
    auto* start = new Start{this, fd};
    pthread_t thread;
    error = pthread_create(&thread, &attributes, &ConnectionPool::threadMain, start);
    if (error != 0) delete start;
  }
  pthread_attr_destroy(&attributes);
  return error;
}

void* ConnectionPool::threadMain(void* start) {
  auto* given = static_cast<Start*>(start);
  ConnectionPool* const pool = given->pool;
  const int fd = given->fd;
  delete given;
  pool->workerLoop(fd);
  return nullptr;
}

void ConnectionPool::workerLoop(int fd) {
  Worker* record;
  {
    std::lock_guard lock(mutex_);
    if (spareWorkers_.empty()) {
      record = new Worker;
    } else {
      record = spareWorkers_.back();
      spareWorkers_.pop_back();
    }
  }
  Worker& self = *record;
  for (;;) {
    serve_(fd);

    std::unique_lock lock(mutex_);
    if (!waiting_.empty()) {
      // A connection still waits for a thread to be started: take it now.
      fd = takeWaiting();
      continue;
    }
    self.fd = -1;
    idle_.push_back(&self);
    if (!self.wake.wait_for(lock, settings_.idleTimeout, [&] { return self.fd != -1; })) {
      // Nobody handed work over in time: leave the pool.
      idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
      --threads_;
      spareWorkers_.push_back(record);
      return;
    }
    fd = self.fd;
  }
}

std::size_t ConnectionPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t ConnectionPool::idleCount() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t ConnectionPool::waitingCount() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t ConnectionPool::heldDispatchCount() const {
  std::lock_guard lock(mutex_);
  return heldDispatches_;
}

void ConnectionPool::finishFailureLine() { startFailures_.finish(Clock::now()); }

}  // namespace kolmar::http
