// Inside the HTTP layer: the line reader of one connection and the sources
// it reads from, the request steps that run on a connection's thread, the
// failure lines they write, and the pool of connection threads. Only
// HTTPServer*.cpp, the layer's own tests and its fuzz target include this.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kolmar/HTTPServer.h"

namespace kolmar::http {

// Received bytes cut into lines. A line ends at LF; a CR directly before the
// LF goes with it, a CR anywhere else stays. Lines longer than the bound
// (without their line end) are refused as soon as that is certain, so the
// buffer never holds much more than one bound's worth of a single line.
class LineBuffer {
 public:
  explicit LineBuffer(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

  // Line: a line was taken; NeedMore: no complete line yet; TooLong: the
  // line exceeds the bound (nothing is taken).
  enum class Status { Line, NeedMore, TooLong };

  // Takes the next complete line, without its line end, into `line`.
  Status takeLine(std::string& line);
  // At the end of input: the bytes after the last line end, as the last line.
  Status takeRest(std::string& line);

  // Whether every received byte has been taken.
  bool empty() const { return start_ == filled_; }
  // Bytes of storage held; at most twice (one bound + 2 + the largest
  // reserve), since unread bytes never exceed a bound and its line end.
  std::size_t capacity() const { return data_.capacity(); }
  // Room for `bytes` more received bytes; `commit` keeps `count` of them.
  char* reserve(std::size_t bytes);
  // Keeps the first `count` bytes written at the last `reserve`.
  void commit(std::size_t count) { filled_ += count; }
  // Adds received bytes (reserve and commit in one).
  void append(std::string_view bytes);

 private:
  std::size_t maxLineBytes_;
  std::string data_;         // storage; only the first filled_ bytes were received
  std::size_t filled_ = 0;
  std::size_t start_ = 0;    // first byte not yet taken
  std::size_t scanned_ = 0;  // no LF between start_ and this position
};

// Where the bytes of a request come from: a connection's socket in the
// server, bytes in memory in tests and fuzzing.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Receives at most `size` bytes into `into` and returns how many; 0 at the
  // end of input. Raises a Failure (with `name()` and `operation` in its
  // text) when receiving fails or takes too long.
  virtual std::size_t receive(char* into, std::size_t size, const char* operation) = 0;
  // The name under which failures of this source are reported.
  virtual const std::string& name() const = 0;
};

// The bytes of one accepted connection, up to a deadline: once it has
// passed, receiving fails with a time-out.
class SocketSource final : public ByteSource {
 public:
  // Reads from `fd` (not owned) until `timeout` from now; named after the socket.
  SocketSource(int fd, std::chrono::milliseconds timeout);
  std::size_t receive(char* into, std::size_t size, const char* operation) override;
  const std::string& name() const override { return name_; }

 private:
  int fd_;
  std::string name_;
  std::chrono::steady_clock::time_point deadline_;
};

// Bytes in memory, handed out in the given pieces (a receive never spans
// two pieces), then the end of input.
class PiecesSource final : public ByteSource {
 public:
  explicit PiecesSource(std::vector<std::string_view> pieces, std::string name = "<bytes>")
      : pieces_(std::move(pieces)), name_(std::move(name)) {}
  std::size_t receive(char* into, std::size_t size, const char* operation) override;
  const std::string& name() const override { return name_; }
  // Bytes handed out so far.
  std::size_t delivered() const { return delivered_; }

 private:
  std::vector<std::string_view> pieces_;
  std::string name_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;  // within pieces_[piece_]
  std::size_t delivered_ = 0;
};

// Reads the request of one connection: the request line and the header
// lines, within the limits. Every failure is raised as a Failure whose text
// names the source. At most one receive chunk is taken beyond the line that
// ends the request, and the buffer never holds more than about two lines'
// bound (see bufferCapacity).
class ConnectionReader {
 public:
  // The most bytes asked of the source at once.
  static constexpr std::size_t kReceiveChunk = 8 * 1024;

  // Reads from `source` within `limits`; both must outlive the reader.
  ConnectionReader(ByteSource& source, const ServerLimits& limits);

  // Waits for the first byte; true when the client closed without sending one.
  bool atEnd();
  // The next line (line end removed, valid UTF-8); nothing at the end of input.
  std::optional<std::string> readLine();

  // The source's name, as failures show it.
  const std::string& name() const { return source_.name(); }
  // The bounds this reader keeps to.
  const ServerLimits& limits() const { return limits_; }
  // Bytes of storage the line buffer holds.
  std::size_t bufferCapacity() const { return buffer_.capacity(); }

 private:
  // Receives more bytes; false at the end of input.
  bool receive(const char* operation);
  // Raises Failure("<name>: <operation>: <kind>").
  [[noreturn]] void fail(const char* operation, std::string_view kind) const;

  ByteSource& source_;
  const ServerLimits& limits_;
  LineBuffer buffer_;
  bool ended_ = false;
};

// The whole milliseconds left until `deadline`, rounded up, as a poll()
// time-out: 0 once it has passed, and at most a thousand million.
int pollTimeoutUntil(std::chrono::steady_clock::time_point deadline);

// The words of a request line: maximal runs of characters that are not
// white space.
std::vector<std::string_view> splitWords(std::string_view line);

// Reads one request, checks it, calls the handler when it passes and returns
// the answer as wire bytes (empty: the client sent nothing, no answer).
// Failures while reading or in the handler are raised to the caller.
// Nothing here touches a socket, so tests and fuzzers drive it from bytes.
std::string answerRequest(ConnectionReader& reader, const Handler& handler, StopSignal& stopSignal);
// Reads and drops header lines up to an empty line or the end of input.
void skipHeaders(ConnectionReader& reader);

// Serves one accepted connection: reads and answers its request under the
// per-request catch-all, then sends the answer and closes the socket. Raises
// nothing: every failure goes to standard error.
void serveConnection(int fd, const Handler& handler, StopSignal& stopSignal, const ServerLimits& limits);

// The line of the per-request catch-all on standard error.
void reportRequestFailure(std::string_view failureText);
// A failure that ends a thread: "<program name>: <text>" on standard error.
void reportThreadFailure(std::string_view failureText);

// One failure line that may repeat quickly (the accept loop retrying while
// descriptors are short, the pool failing to start threads), written at most
// once per interval. The first failure is written at once. Failures within
// the interval after a written line are counted; they go out as one line,
// "<text> (N times)", with the first failure an interval or more after the
// last line, when another text comes, when `settle` is called because the
// operation worked again, when `settleWhenDue` is called an interval or
// more after the last line, or when `finish` is called at a stop. A line
// that stands for one failure is the text alone. Safe to use from any
// thread; lines are handed to the writer outside its lock, so the writer
// may take locks of its own.
class RepeatedFailureLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Write = std::function<void(std::string_view line)>;

  // Hands each line to `write`, at most one per `interval` (see above).
  RepeatedFailureLine(Write write, std::chrono::milliseconds interval)
      : write_(std::move(write)), interval_(interval) {}

  // One failure with the text `text`, at `now`: written or counted. After
  // `finish`, neither.
  void failed(const std::string& text, Clock::time_point now);
  // The operation worked at `now`: the counted failures, if any, go out.
  void settle(Clock::time_point now);
  // When the counted failures are due: an interval after the last line;
  // nothing when no failure is counted.
  std::optional<Clock::time_point> dueAt() const;
  // The counted failures, if any, go out when they are due at `now` (see
  // dueAt). Unlike `settle`, this never writes two lines within an interval.
  void settleWhenDue(Clock::time_point now);
  // At a stop: the counted failures, if any, go out now, and failures from
  // then on are neither written nor counted, as the process is ending.
  void finish(Clock::time_point now);

 private:
  // At most two lines go out per call, after the lock is given back.
  using Lines = std::vector<std::string>;
  // The line of the pending failures, which are then no longer pending.
  // Called with mutex_ held.
  std::string takeLine(Clock::time_point now);
  // Hands the lines to write_; called without mutex_.
  void writeOut(const Lines& lines) const;

  Write write_;
  std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::string text_;         // of the pending failures
  std::size_t pending_ = 0;  // failures not yet written
  std::optional<Clock::time_point> lastWritten_;
  bool finished_ = false;
};

// After a failed accept or thread start, the pause before trying again.
inline constexpr std::chrono::milliseconds kFailurePause{50};
// While accepting or starting threads keeps failing, its line goes out at
// most this often.
inline constexpr std::chrono::milliseconds kFailureLineInterval{1000};

// The most connections that wait for a thread. Past it the accepting thread
// waits in dispatch, and the kernel's listen backlog holds further
// connections, so a burst does not hold a descriptor per connection.
inline constexpr std::size_t kMaxWaitingConnections = 1024;

// How a ConnectionPool runs. The server keeps the defaults; tests shorten
// them.
struct PoolSettings {
  // A serving thread with nothing to do for this long ends.
  std::chrono::milliseconds idleTimeout;
  // The stack of each serving thread.
  std::size_t stackBytes;
  // After a thread could not be started, the spawner waits this long before
  // it tries again.
  std::chrono::milliseconds startFailurePause = kFailurePause;
  // The line of failed thread starts goes out at most this often.
  std::chrono::milliseconds failureLineInterval = kFailureLineInterval;
  // The most connections that wait for a thread (connections being served
  // are not counted).
  std::size_t maxWaiting = kMaxWaitingConnections;
};

// Threads that serve connections. A connection goes to an idle thread; when
// none is idle it waits for a thread that a spawner thread starts for it (or
// for the first thread that gets free), so no connection ever waits for
// another and the accepting thread never waits for a thread to start; it
// waits only while maxWaiting connections wait already. Threads idle for
// longer than the idle time-out end. The pool must outlive its threads: the
// server never destroys its pool.
class ConnectionPool {
 public:
  using Serve = std::function<void(int fd)>;
  // Called on the spawner thread when no thread could be started for `fd`
  // (`error` is the error number); `fd` is then the callback's to close. The
  // failure's line is written by the pool.
  using StartFailed = std::function<void(int fd, int error)>;

  // Starts the spawner thread; each serving thread calls `serve` once per
  // connection handed to it. The lines of failed thread starts,
  // "pthread_create: <kind> (<description>)", go to `writeFailureLine` as a
  // RepeatedFailureLine writes them.
  ConnectionPool(Serve serve, StartFailed startFailed, RepeatedFailureLine::Write writeFailureLine,
                 const PoolSettings& settings);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Hands `fd` over; never waits for a thread to start, but waits while
  // maxWaiting connections already wait for one.
  void dispatch(int fd);

  // Serving threads, started or being started.
  std::size_t threadCount() const;
  // Serving threads waiting for a connection.
  std::size_t idleCount() const;
  // Connections waiting for a thread.
  std::size_t waitingCount() const;
  // Calls of dispatch waiting for fewer connections to wait.
  std::size_t heldDispatchCount() const;
  // At a stop: the line of the thread starts that failed and are still
  // counted goes out now; later failures are not reported.
  void finishFailureLine();

 private:
  using Clock = RepeatedFailureLine::Clock;
  struct Worker;
  struct Start;
  // The entry of a new serving thread (`start` is a Start it deletes).
  static void* threadMain(void* start);
  // A serving thread's life: serves `fd`, then each connection handed to it,
  // until it has been idle for the idle time-out.
  void workerLoop(int fd);
  // The spawner thread's life: starts a thread for each waiting connection,
  // and writes the line of failed starts.
  void spawnerLoop();
  // Starts a serving thread for `fd`; the error number, or 0.
  int startThread(int fd);
  // Takes the oldest waiting connection and wakes a dispatch held by the
  // bound. Called under the lock.
  int takeWaiting();

  Serve serve_;
  StartFailed startFailed_;
  PoolSettings settings_;
  // Used by the spawner thread, and at a stop by the thread that stops.
  RepeatedFailureLine startFailures_;
  mutable std::mutex mutex_;
  std::condition_variable spawnWanted_;
  std::condition_variable waitingShrank_;
  std::vector<Worker*> idle_;  // most recently idle last
  std::deque<int> waiting_;    // connections for which no thread was idle
  std::vector<Worker*> spareWorkers_;  // records of threads that ended, for reuse
  std::size_t threads_ = 0;    // serving threads, started or being started
  std::size_t heldDispatches_ = 0;  // calls of dispatch waiting for room
};

}  // namespace kolmar::http
