// One connection: the line buffer and the sources it is filled from, reading
// the request line and header lines, checking the request, calling the
// handler, sending the answer and closing the connection, and the lines that
// failures leave on standard error.
#include "Kolmar/HTTPServer/Connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>  // also program_invocation_short_name (glibc)
#include <cstring>

#include "Kolmar/Url.h"
#include "Kolmar/Util.h"

namespace kolmar::http {

namespace {

// The fixed lead text that reportRequestFailure puts before each failure's own text on standard
// error.
constexpr const char* kRequestFailureMessage =
    "Pri zpracovani pozadavku doslo k chybe (ale server bude dal bezet)";

// Adds `timeout` to the present time but saturates at the clock's largest time point when the sum
// would not fit, so a very large request timeout acts as no deadline instead of wrapping.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  if (timeout > std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::time_point::max() - now)) {
    return std::chrono::steady_clock::time_point::max();
  }
  return now + timeout;
}

}  // namespace

// ---------------------------------------------------------------------------
// LineBuffer

char* LineBuffer::reserve(std::size_t bytes) {
  // When every received byte has been taken, all positions go back to zero without copying.
  // Otherwise the unread tail moves to the front once the taken prefix is at least as long as it,
  // or when the new bytes would not fit after it.
  if (start_ == filled_) {
    start_ = scanned_ = filled_ = 0;
  } else if (start_ > 0 && (start_ >= filled_ - start_ || filled_ + bytes > data_.size())) {
    // Keep the unread part at the front so the buffer does not creep, and
    // never grow the storage while taken bytes could make room.
    std::memmove(data_.data(), data_.data() + start_, filled_ - start_);
    filled_ -= start_;
    // scanned_ moves with the data, so the LF search still resumes where it last stopped.
    scanned_ -= start_;
    start_ = 0;
  }
  // Storage grows only when the unread bytes plus the reserve exceed it; resizing makes the
  // reserved room real bytes that the source can write into.
  if (data_.size() < filled_ + bytes) data_.resize(filled_ + bytes);
  return data_.data() + filled_;
}

void LineBuffer::append(std::string_view bytes) {
  // Example: appending 5 bytes to 3 unread ones reserves room at offset 3, copies there, and
  // commit makes filled_ 8.
  std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
  commit(bytes.size());
}

LineBuffer::Status LineBuffer::takeLine(std::string& line) {
  // The search starts at scanned_, so bytes already known to hold no LF are not searched again
  // after each receive.
  const std::size_t from = std::max(start_, scanned_);
  const void* found = std::memchr(data_.data() + from, '\n', filled_ - from);
  if (found == nullptr) {
    scanned_ = filled_;
    // One byte more than the bound may still be the CR of the line end.
    return filled_ - start_ > maxLineBytes_ + 1 ? Status::TooLong : Status::NeedMore;
  }
  const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - data_.data());
  std::size_t length = lf - start_;
  // Only a CR directly before the LF is dropped: "GET / HTTP/1.0\r\n" gives the line without CR,
  // while a CR inside the line stays.
  if (length > 0 && data_[lf - 1] == '\r') --length;
  // Example: with a bound of 10, a 10-byte line plus CR LF passes, and an 11-byte line is TooLong
  // without being taken.
  if (length > maxLineBytes_) return Status::TooLong;
  line.assign(data_.data() + start_, length);
  start_ = scanned_ = lf + 1;
  return Status::Line;
}

// No LF follows the tail, so a CR at its end is kept here; the bound has no extra byte for a line
// end.
LineBuffer::Status LineBuffer::takeRest(std::string& line) {
  const std::size_t length = filled_ - start_;
  if (length > maxLineBytes_) return Status::TooLong;
  line.assign(data_.data() + start_, length);
  start_ = scanned_ = filled_;
  return Status::Line;
}

int pollTimeoutUntil(std::chrono::steady_clock::time_point deadline) {
  // ceil makes 0.3 ms left give 1, not 0, so poll does not return early before the deadline; the
  // clamp turns a passed deadline into 0 and keeps the count within poll's int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1'000'000'000));
}

// ---------------------------------------------------------------------------
// SocketSource

SocketSource::SocketSource(int fd, std::chrono::milliseconds timeout)
    : fd_(fd), name_(socketName(fd)), deadline_(deadlineAfter(timeout)) {}

std::size_t SocketSource::receive(char* into, std::size_t size, const char* operation) {
  for (;;) {
    // MSG_DONTWAIT makes recv return at once; a 0 means the peer closed and goes up as the end of
    // input.
    const ssize_t got = ::recv(fd_, into, size, MSG_DONTWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw SystemFailure(name_, operation, errno);

    // Nothing there yet: wait for more, but only until the request's deadline.
    if (std::chrono::steady_clock::now() >= deadline_) throw SystemFailure(name_, operation, ETIMEDOUT);
    pollfd wanted{fd_, POLLIN, 0};
    // A poll time-out is not raised here: the loop calls recv again, gets EAGAIN, and the deadline
    // check above raises ETIMEDOUT.
    const int ready = ::poll(&wanted, 1, pollTimeoutUntil(deadline_));
    if (ready < 0 && errno != EINTR) throw SystemFailure(name_, operation, errno);
  }
}

// ---------------------------------------------------------------------------
// PiecesSource

std::size_t PiecesSource::receive(char* into, std::size_t size, const char*) {
  // Used-up pieces, including empty ones, are skipped, so an empty piece never returns a 0 that
  // would read as the end of input.
  while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
    ++piece_;
    offset_ = 0;
  }
  if (piece_ == pieces_.size()) return 0;
  // The count never runs past the current piece, so one receive stays within one piece.
  const std::size_t count = std::min(size, pieces_[piece_].size() - offset_);
  std::memcpy(into, pieces_[piece_].data() + offset_, count);
  offset_ += count;
  delivered_ += count;
  return count;
}

// ---------------------------------------------------------------------------
// ConnectionReader

ConnectionReader::ConnectionReader(ByteSource& source, const ServerLimits& limits)
    : source_(source), limits_(limits), buffer_(limits.maxLineBytes) {}

void ConnectionReader::fail(const char* operation, std::string_view kind) const {
  std::string text = name();
  text.append(": ").append(operation).append(": ").append(kind);
  throw Failure(text);
}

bool ConnectionReader::receive(const char* operation) {
  // After a 0 from the source, ended_ keeps every later call false without asking the source
  // again.
  if (ended_) return false;
  // A full chunk is reserved each time; commit keeps only the bytes that actually arrived.
  const std::size_t got = source_.receive(buffer_.reserve(kReceiveChunk), kReceiveChunk, operation);
  if (got == 0) {
    ended_ = true;
    return false;
  }
  buffer_.commit(got);
  return true;
}

// Receives only when nothing is buffered, waiting for the first byte within the source's deadline;
// buffered bytes make it false without reading.
bool ConnectionReader::atEnd() { return buffer_.empty() && !receive(operation::awaitRequest); }

std::optional<std::string> ConnectionReader::readLine() {
  std::string line;
  for (;;) {
    LineBuffer::Status status = buffer_.takeLine(line);
    // More is asked of the source only when no complete line is buffered; at the end of input a
    // nonempty tail becomes the last line, and an empty buffer gives nothing.
    if (status == LineBuffer::Status::NeedMore && !receive(operation::readLine)) {
      if (buffer_.empty()) return std::nullopt;
      status = buffer_.takeRest(line);  // the last line, cut by the end of input
    }
    if (status == LineBuffer::Status::TooLong) {
      fail(operation::readLine, "resource exhausted (line longer than " + std::to_string(limits_.maxLineBytes) +
                           " bytes)");
    }
    if (status == LineBuffer::Status::Line) break;
  }
  // The UTF-8 check runs on the line without its line end; an invalid line raises instead of being
  // returned.
  if (!isValidUtf8(line)) fail(operation::readLine, "invalid argument (invalid byte sequence)");
  return line;
}

// ---------------------------------------------------------------------------
// The request

std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t wordStart = std::string_view::npos;
  while (pos < line.size()) {
    const std::size_t at = pos;
    // nextCodePoint advances pos over one code point, and `at` is where that code point began, so
    // words are cut at byte offsets between code points.
    const bool blank = isWhiteSpace(nextCodePoint(line, pos));
    if (blank && wordStart != std::string_view::npos) {
      // Runs of blanks close a word only once, so "GET  /a HTTP/1.0" gives three words and no
      // empty ones.
      words.push_back(line.substr(wordStart, at - wordStart));
      wordStart = std::string_view::npos;
    } else if (!blank && wordStart == std::string_view::npos) {
      wordStart = at;
    }
  }
  // A word that runs to the end of the line has no blank after it and is added here.
  if (wordStart != std::string_view::npos) words.push_back(line.substr(wordStart));
  return words;
}

void skipHeaders(ConnectionReader& reader) {
  std::size_t count = 0;
  while (std::optional<std::string> line = reader.readLine()) {
    if (line->empty()) return;
    // Only nonempty lines are counted: with a limit of 100, the 101st header line raises. The end
    // of input before the empty line ends the loop without failure.
    if (++count > reader.limits().maxHeaderLines) {
      throw Failure(reader.name() + ": " + operation::readLine + ": resource exhausted (more than " +
                    std::to_string(reader.limits().maxHeaderLines) + " header lines)");
    }
  }
}

std::string answerRequest(ConnectionReader& reader, const Handler& handler, StopSignal& stopSignal) {
  // A client that closed before sending a byte gets an empty answer, so nothing is sent before the
  // close.
  if (reader.atEnd()) return {};
  const std::string line = reader.readLine().value();  // not at the end: there is a line
  const std::vector<std::string_view> words = splitWords(line);

  int version;
  // Two words is the form without a version word, answered in the version 9 layout with no header
  // lines; any other word count or version word gets 400.
  if (words.size() == 2) {
    version = 9;
  } else if (words.size() == 3 && words[2] == "HTTP/1.0") {
    version = 10;
  } else if (words.size() == 3 && words[2] == "HTTP/1.1") {
    version = 11;
  } else {
    return badRequestAnswer(line);
  }

  // The target is checked before the method.
  const std::optional<DecodedTarget> target = decodeTarget(words[1]);
  if (!target) return badRequestAnswer(line);

  // A valid target with another method gets 501 before its header lines are read.
  if (words[0] != "GET") {
    std::string body = "Method ";
    body.append(words[0]).append(" not implemented.\n");
    return respond(version, "501 Not Implemented", contentTypeText, body);
  }

  // Header lines are read and dropped before the handler runs; a version 9 request has no header
  // block.
  if (version != 9) skipHeaders(reader);

  // A handler may trigger stopSignal here; its reply is still framed and returned.
  const Reply reply = handler(target->path, target->params, stopSignal);
  if (!reply) {
    return respond(version, "404 Not Found", contentTypeText,
                   "Document " + printTarget(*target) + " not found.\n");
  }
  return respond(version, "200 OK", reply->contentType, reply->body);
}

// ---------------------------------------------------------------------------
// Serving and closing

void reportRequestFailure(std::string_view failureText) {
  try {
    reportError(kRequestFailureMessage, failureText);
  } catch (...) {
    // Standard error itself is gone; there is nowhere left to say so.
  }
}

// Same guard as reportRequestFailure, with the program's short name as the line's lead.
void reportThreadFailure(std::string_view failureText) {
  try {
    reportError(program_invocation_short_name, failureText);
  } catch (...) {
  }
}

// Example with a 1000 ms interval: failures at 0, 200 and 400 ms write the text at 0 and count
// two; one more at 1100 ms writes "<text> (3 times)".
void RepeatedFailureLine::failed(const std::string& text, Clock::time_point now) {
  Lines lines;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    // A new text first writes the count pending for the old text, so counts of different texts
    // never merge.
    if (pending_ > 0 && text != text_) lines.push_back(takeLine(now));
    text_ = text;
    ++pending_;
    if (!lastWritten_ || now - *lastWritten_ >= interval_) lines.push_back(takeLine(now));
  }
  writeOut(lines);
}

void RepeatedFailureLine::settle(Clock::time_point now) {
  Lines lines;
  {
    std::lock_guard lock(mutex_);
    if (pending_ > 0) lines.push_back(takeLine(now));
  }
  writeOut(lines);
}

std::optional<RepeatedFailureLine::Clock::time_point> RepeatedFailureLine::dueAt() const {
  std::lock_guard lock(mutex_);
  if (pending_ == 0) return std::nullopt;
  // lastWritten_ is set whenever pending_ > 0, because the first failure ever is written at once
  // and takeLine sets it.
  return *lastWritten_ + interval_;
}

void RepeatedFailureLine::settleWhenDue(Clock::time_point now) {
  Lines lines;
  {
    std::lock_guard lock(mutex_);
    if (pending_ > 0 && now >= *lastWritten_ + interval_) lines.push_back(takeLine(now));
  }
  writeOut(lines);
}

void RepeatedFailureLine::finish(Clock::time_point now) {
  Lines lines;
  {
    std::lock_guard lock(mutex_);
    if (pending_ > 0) lines.push_back(takeLine(now));
    // finish blocks only failed; later settle calls find nothing pending.
    finished_ = true;
  }
  writeOut(lines);
}

std::string RepeatedFailureLine::takeLine(Clock::time_point now) {
  std::string line = pending_ == 1 ? text_ : text_ + " (" + std::to_string(pending_) + " times)";
  pending_ = 0;
  lastWritten_ = now;
  return line;
}

void RepeatedFailureLine::writeOut(const Lines& lines) const {
  for (const std::string& line : lines) write_(line);
}

namespace {

// Sends the answer and releases the connection. Sending fails when the
// client takes nothing for `sendTimeout`, so that a client that never reads
// cannot hold the thread and the answer for ever. A failure here is outside
// the per-request catch-all: it is reported as the end of the thread's work.
void sendAnswerAndClose(int fd, std::string_view answer, std::chrono::milliseconds sendTimeout) {
  // The timeout bounds each wait for room, not the whole send: a client that takes some bytes
  // within every sendTimeout keeps the send going.
  const int waitMs =
      static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(sendTimeout.count(), 0, 1'000'000'000));
  int sendError = 0;
  while (!answer.empty()) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
    const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      answer.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      sendError = errno;
      break;
    }
    // The socket's buffer is full: wait for the client to take some of it.
    pollfd wanted{fd, POLLOUT, 0};
    const int ready = ::poll(&wanted, 1, waitMs);
    if (ready == 0) {
      sendError = ETIMEDOUT;
      break;
    }
    if (ready < 0 && errno != EINTR) {
      sendError = errno;
      break;
    }
  }
  // The name is read before close, while the descriptor still refers to the socket.
  const std::string name = socketName(fd);
  const int closeError = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  if (sendError != 0 || closeError != 0) {
    // A send failure wins over a close failure; either way one line is written, under the close
    // operation's name.
    reportThreadFailure(SystemFailure(name, operation::closeConnection, sendError != 0 ? sendError : closeError).what());
  }
}

}  // namespace

void serveConnection(int fd, const Handler& handler, StopSignal& stopSignal, const ServerLimits& limits) {
  std::string answer;
  try {
    SocketSource source(fd, limits.requestTimeout);
    ConnectionReader reader(source, limits);
    answer = answerRequest(reader, handler, stopSignal);
  } catch (const std::exception& failure) {
    // A half-built answer is dropped, so the client gets no bytes and only sees the close.
    answer.clear();
    reportRequestFailure(failure.what());
  } catch (...) {
    answer.clear();
    reportRequestFailure("unknown exception");
  }
  // Outside the try: sendAnswerAndClose reports its own failures and always closes fd.
  sendAnswerAndClose(fd, answer, limits.sendTimeout);
}

}  // namespace kolmar::http
