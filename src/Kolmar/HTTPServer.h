// The HTTP layer's interface: the types a request handler deals in (Handler,
// Response and Reply, StopSignal; QueryParams comes from Url.h), the server
// loop that reads one GET request per connection and hands it to the Handler,
// and the framing of every answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kolmar/Url.h"

namespace kolmar {

// The content types of plain-text and HTML answers, and the line end that
// ends every reply's text.
inline constexpr std::string_view contentTypeText = "text/plain; charset=utf-8";
inline constexpr std::string_view contentTypeHtml = "text/html; charset=utf-8";
inline constexpr std::string_view newlineText = "\n";

// A handler's answer: a content type and a body, answered 200.
struct Response {
  std::string contentType;
  std::string body;
};
// Nothing means "no such document" (answered 404).
using Reply = std::optional<Response>;

// A one-shot signal: not triggered until `trigger` is called or the time
// set by `triggerAfter` has come; triggering it again changes nothing. Safe
// to trigger and wait on from any thread.
class StopSignal {
 public:
  using Clock = std::chrono::steady_clock;

  // Triggers the signal and wakes every thread waiting for it.
  void trigger();
  // Triggers the signal `delay` from now, with no thread of its own: the
  // threads that wait for it wake then. An earlier time set before stays.
  void triggerAfter(Clock::duration delay);
  // When the signal triggers by triggerAfter, if such a time is set.
  std::optional<Clock::time_point> firesAt() const;
  // Whether the signal has been triggered (or its time has come).
  bool isTriggered() const;
  // Returns once the signal has been triggered (at once if it already is).
  void wait() const;
  // Returns once `a` or `b` has been triggered.
  static void waitEither(const StopSignal& a, const StopSignal& b);

 private:
  // Whether the signal counts as triggered at `now`; with the shared lock held.
  bool triggeredAt(Clock::time_point now) const { return triggered_ || (firesAt_ && now >= *firesAt_); }

  bool triggered_ = false;
  std::optional<Clock::time_point> firesAt_;
};

// Called once per accepted GET request, on the connection's thread, with the
// decoded path (without the leading "/"), the query parameters and the
// server's stop signal; triggering that signal ends the run. Calls may run
// concurrently.
using Handler =
    std::function<Reply(const std::string& path, const QueryParams& params, StopSignal& stopSignal)>;

// Bounds on what one request may make the server hold, and how long a
// connection thread waits for more work.
struct ServerLimits {
  std::size_t maxLineBytes = 64 * 1024;  // request line and each header line
  std::size_t maxHeaderLines = 100;
  std::chrono::milliseconds requestTimeout{60'000};  // request line and header block
  // Sending the answer fails when the client takes nothing for this long.
  std::chrono::milliseconds sendTimeout{60'000};
  // A connection thread with nothing to do for this long ends.
  std::chrono::milliseconds idleThreadTimeout{30'000};
};

// Serves `handler` on 0.0.0.0:port until the server's stop signal (the one
// handed to every handler call) is triggered, then returns. A failure while
// the listening socket is set up (e.g. "bind: resource busy (Address already
// in use)") is raised to the caller. When `interruptSignal` is given and is
// triggered first, raises Failure("user interrupt"). Either way the
// listening socket is closed first, so that the caller has a descriptor
// free for what it does before the process ends; connections in progress
// are left to finish or to end with the process. `descriptorFreed`, when
// given, is called each time the server has closed a connection (on the
// thread that closed it), for work that waits for a free descriptor.
void runServer(std::uint16_t port, const Handler& handler, const ServerLimits& limits = {},
               const StopSignal* interruptSignal = nullptr, std::function<void()> descriptorFreed = {});

// Raises the process's soft limit on open descriptors to its hard limit, if
// it is lower; a failure leaves the limit as it was. runServer does this
// first, so that connections can have every descriptor the process may hold.
void raiseOpenFileLimit();

// ---------------------------------------------------------------------------
// Answers. Version codes: 9 (no version word), 10 ("HTTP/1.0"), 11 ("HTTP/1.1");
// any other code raises std::invalid_argument.

// The header lines of an answer, status line first, without line ends; empty
// for version 9. `now` is the time of framing (UTC is used for the Date line).
std::vector<std::string> responseHeaders(int version, std::string_view status, std::time_t now,
                                         std::string_view contentType, std::string_view body);

// The whole answer as it goes on the wire (every LF of the text as CR LF),
// its Date line the time of the call.
std::string respond(int version, std::string_view status, std::string_view contentType,
                    std::string_view body);
// The wire bytes of the answer 400, always in the HTTP/1.1 layout, quoting the
// request line as read.
std::string badRequestAnswer(std::string_view requestLine);

// Bytes that the UTF-8 text takes on the wire, each LF counted as CR LF.
std::size_t byteLengthCRLF(std::string_view text);

// `text` followed by one line feed.
std::string withNewline(std::string_view text);
// The 200 reply of an HTML page: contentTypeHtml and the page plus a line feed.
Reply htmlResponse(std::string_view page);
// The 200 reply of plain text: contentTypeText and the text plus a line feed.
// Takes the text by value, so a caller's finished body is moved, not copied.
Reply textResponse(std::string text);

}  // namespace kolmar
