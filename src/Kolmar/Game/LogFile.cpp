// A game's log file: the cap of files held open, opening by path for each
// write beyond it, and the text kept, with the shared list of files waiting,
// while no descriptor is free.
#include "Kolmar/Game/LogFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "Kolmar/Util.h"

namespace kolmar {

namespace {

std::atomic<std::size_t> heldLogFiles{0};

// Takes one of the places for a held log file; false when all are taken.
bool takeHeldPlace() {
  const std::size_t limit = LogFile::openLimit();
  std::size_t held = heldLogFiles.load();
  while (held < limit) {
    if (heldLogFiles.compare_exchange_weak(held, held + 1)) return true;
  }
  return false;
}

// An open that failed only because the process or the system has no
// descriptor free: worth trying again later.
bool isDescriptorShortage(int error) { return error == EMFILE || error == ENFILE; }

// Creates a new, empty file for appending at `path`, or at the first free
// numbered name after it: an existing file is never truncated. When the name
// is taken (a game started at the same time of day on another day, or in an
// hour the clock repeats), "-2", "-3", ... go before ".txt" until a free name
// turns up. The descriptor, with `path` set to the name used, or -1 with errno.
int createExclusive(std::string& path) {
  constexpr std::string_view ending = ".txt";
  const std::string stem = path.substr(0, path.size() - ending.size());
  std::string candidate = path;
  for (unsigned number = 2;; ++number) {
    int fd;
    do {
      fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
    candidate = stem + "-" + std::to_string(number) + std::string(ending);
  }
}

// The log files with kept text, waiting for a descriptor, oldest first. A
// file is in the list exactly while its `waiting_` is set; both change under
// the file's lock and the list's. Retries work on a copy and take a file off
// the list only once its text is out, so a retry that ends early, by a
// failure or at the end of the process, strands nothing. Any thread may add
// to the list or retry it. Never freed, as threads still running at exit may
// use it (see README.md, "Threads, locks and lifetimes").
struct WaitingLogs {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogFile>> files;
  std::atomic<bool> any{false};
  // The error of the last open that found no descriptor (EMFILE or ENFILE).
  std::atomic<int> lastShortage{0};
  // Retries under way, the last one included.
  std::size_t retrying = 0;
  std::condition_variable retriesDone;
  // Set when the end of the process begins its last retry: no other starts.
  bool lastRetryBegun = false;
  // Set when that last retry has ended, or when there was none to start.
  bool lastRetryEnded = false;
  // Set when the end has counted what is lost: the retries under way stop
  // before their next file.
  std::atomic<bool> counted{false};
};

WaitingLogs& waitingLogs() {
  static auto* waiting = new WaitingLogs;
  return *waiting;
}

// Ends the mark of a retry under way that its caller set (the count in
// `retrying`, raised when the list was copied), however the retry ends; for
// the end's last retry, also marks that one as ended.
class RetryUnderWay {
 public:
  RetryUnderWay(WaitingLogs& waiting, bool last) : waiting_(waiting), last_(last) {}
  RetryUnderWay(const RetryUnderWay&) = delete;
  RetryUnderWay& operator=(const RetryUnderWay&) = delete;
  ~RetryUnderWay() {
    std::lock_guard lock(waiting_.mutex);
    if (last_) waiting_.lastRetryEnded = true;
    if (--waiting_.retrying == 0) waiting_.retriesDone.notify_all();
  }

 private:
  WaitingLogs& waiting_;
  bool last_;
};

}  // namespace

std::shared_ptr<LogFile> LogFile::create(std::string path) {
  const int fd = createExclusive(path);
  if (fd < 0 && !isDescriptorShortage(errno)) return nullptr;
  return std::shared_ptr<LogFile>(new LogFile(std::move(path), fd, fd >= 0));
}

LogFile::LogFile(std::string path, int fd) : LogFile(std::move(path), fd, true) {
  if (fd >= 0) {
    held_ = true;
    ++heldLogFiles;
  }
}

LogFile::LogFile(std::string path, int fd, bool created) : path_(std::move(path)), fd_(fd), created_(created) {}

LogFile::~LogFile() { closeDescriptor(); }

std::string LogFile::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

std::size_t LogFile::openCount() { return heldLogFiles.load(); }

std::size_t LogFile::openLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(limit.rlim_cur / 2);
}

bool LogFile::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (over_ || closing_) return false;
  kept_ += bytes;
  return writeKept(true);
}

void LogFile::close() {
  bool released = false;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    if (kept_.empty()) {
      released = fd_ >= 0;
      over_ = true;
      closeDescriptor();
    }
  }
  // The descriptor just given back may be the one that kept text waits for.
  if (released) retryPendingLogs();
}

int LogFile::openForWrite() {
  if (!created_) {
    const int fd = createExclusive(path_);
    created_ = fd >= 0;
    return fd;
  }
  int fd;
  do {
    fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool LogFile::writeKept(bool mayHold) {
  if (over_) return false;
  if (kept_.empty()) return true;
  if (fd_ < 0) {
    fd_ = openForWrite();
    if (fd_ < 0) {
      if (isDescriptorShortage(errno)) {
        waitingLogs().lastShortage = errno;
        waitForRetry();
        return true;
      }
      stopLogging();  // the folder or the file is gone, or may not be written
      return false;
    }
  }
  ssize_t written;
  do {
    written = ::write(fd_, kept_.data(), kept_.size());
  } while (written < 0 && errno == EINTR);
  const bool whole = written >= 0 && static_cast<std::size_t>(written) == kept_.size();
  if (!whole) {
    stopLogging();
    return false;
  }
  kept_.clear();
  leaveWaitingList();
  if (closing_) {
    over_ = true;
    closeDescriptor();
  } else if (!held_) {
    held_ = mayHold && takeHeldPlace();
    if (!held_) closeDescriptor();
  }
  return true;
}

void LogFile::stopLogging() {
  over_ = true;
  kept_.clear();
  leaveWaitingList();
  closeDescriptor();
}

void LogFile::closeDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (held_) --heldLogFiles;
  held_ = false;
}

void LogFile::waitForRetry() {
  if (waiting_) return;
  std::shared_ptr<LogFile> self = weak_from_this().lock();
  if (!self) return;  // not shared: only its own game's writes retry it
  WaitingLogs& waiting = waitingLogs();
  std::lock_guard lock(waiting.mutex);
  waiting.files.push_back(std::move(self));
  waiting.any = true;
  waiting_ = true;
}

// Whoever calls this holds a reference to the file besides the list's (its
// game, or a retry's copy of the list), so the file outlives its removal.
void LogFile::leaveWaitingList() {
  if (!waiting_) return;
  WaitingLogs& waiting = waitingLogs();
  std::lock_guard lock(waiting.mutex);
  std::erase_if(waiting.files, [this](const std::shared_ptr<LogFile>& file) { return file.get() == this; });
  waiting.any = !waiting.files.empty();
  waiting_ = false;
}

// A file's own lock is taken before the list's, never the other way round:
// the list is copied under its lock, and the files are retried after it is
// given back. Once one of them finds no descriptor, neither would the rest.
// A file written here does not stay open: its descriptor is the one just
// given back, which a connection or the next file may need; its game's own
// next write may take a held place.
void LogFile::retryFiles(const std::vector<std::shared_ptr<LogFile>>& files, bool last) noexcept {
  WaitingLogs& waiting = waitingLogs();
  const RetryUnderWay underWay(waiting, last);
  try {
    for (const std::shared_ptr<LogFile>& file : files) {
      if (waiting.counted) return;
      std::unique_lock lock(file->mutex_, std::try_to_lock);
      if (!lock.owns_lock() || !file->waiting_) continue;
      file->writeKept(false);
      if (file->waiting_) return;  // still short
    }
  } catch (...) {
    // Nothing was taken off the list: the next retry tries the files again.
  }
}

void retryPendingLogs() noexcept {
  WaitingLogs& waiting = waitingLogs();
  if (!waiting.any.load()) return;
  std::vector<std::shared_ptr<LogFile>> files;
  try {
    std::lock_guard lock(waiting.mutex);
    if (waiting.lastRetryBegun) return;
    files = waiting.files;
    ++waiting.retrying;
  } catch (...) {
    return;  // out of memory for the copy: the next retry tries again
  }
  LogFile::retryFiles(files, false);
}

// No retry starts once the last has begun, so none can create a file after
// the count and be cut off by the end of the process before it writes.
// Retries under way are not waited for file by file: one that holds a file
// is passed by, and is given until the bound like the last retry.
UnwrittenLogs writeKeptLogTextBeforeExit(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  WaitingLogs& waiting = waitingLogs();
  std::vector<std::shared_ptr<LogFile>> files;
  {
    std::lock_guard lock(waiting.mutex);
    waiting.lastRetryBegun = true;
    try {
      files = waiting.files;
    } catch (...) {
      files.clear();  // out of memory: what is kept is counted as lost
    }
    if (files.empty()) {
      waiting.lastRetryEnded = true;
    } else {
      ++waiting.retrying;
    }
  }
  // The last retry runs on a thread of its own, so that a write that blocks
  // holds up only that thread; where no thread can be started, here.
  if (!files.empty()) {
    auto lastRetry = [files = std::move(files)]() noexcept { LogFile::retryFiles(files, true); };
    try {
      std::thread(lastRetry).detach();
    } catch (...) {
      lastRetry();
    }
  }
  std::unique_lock lock(waiting.mutex);
  waiting.retriesDone.wait_until(lock, deadline, [&] { return waiting.retrying == 0; });
  waiting.counted = true;
  // Why each file on the list still lacks its text: a file whose lock
  // another thread holds waits for a write under way, and so does every file
  // while the last retry is still under way (it has not got past them). Once
  // the last retry has ended, the rest found no descriptor, or came after
  // one that found none. A file's lock is only tried here, under the list's
  // lock, so the usual order (a file's lock first) cannot deadlock.
  UnwrittenLogs unwritten{waiting.files.size(), waiting.lastShortage.load()};
  for (const std::shared_ptr<LogFile>& file : waiting.files) {
    const std::unique_lock fileLock(file->mutex_, std::try_to_lock);
    if (!fileLock.owns_lock() || !waiting.lastRetryEnded) ++unwritten.underWay;
  }
  return unwritten;
}

void reopenLogRetriesForTesting() {
  WaitingLogs& waiting = waitingLogs();
  std::unique_lock lock(waiting.mutex);
  waiting.retriesDone.wait(lock, [&] { return waiting.retrying == 0; });
  waiting.lastRetryBegun = false;
  waiting.lastRetryEnded = false;
  waiting.counted = false;
}

std::string lostLogTextReport(const UnwrittenLogs& unwritten) {
  const std::string shortage = failureText("", "", unwritten.error);
  constexpr std::string_view stillUnderWay = "write still under way when the wait ended";
  const std::size_t underWay = std::min(unwritten.underWay, unwritten.files);
  const std::size_t shortOfDescriptors = unwritten.files - underWay;
  std::string text(logDirectory);
  text += ": text lost from " + std::to_string(unwritten.files);
  text += unwritten.files == 1 ? " log file: " : " log files: ";
  if (underWay == 0) return text + shortage;
  if (shortOfDescriptors == 0) return text + std::string(stillUnderWay);
  text += shortage + " for " + std::to_string(shortOfDescriptors) + ", ";
  text += std::string(stillUnderWay) + " for " + std::to_string(underWay);
  return text;
}

}  // namespace kolmar
