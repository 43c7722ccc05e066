// Failures: the failure types and their texts, the one-line failure report on
// standard error, and reading a whole file (whose failures name the file).
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kolmar {

// A failure raised with a message; its text is the message unchanged.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// An operating-system failure. Its text is built from up to four pieces:
// "name: " (when there is a name), "operation: " (when there is one), the kind
// word of the error number, and " (description)" from the C library, e.g.
// "mapy/x: openFile: does not exist (No such file or directory)".
class SystemFailure : public Failure {
 public:
  SystemFailure(std::string name, std::string operation, int errorNumber);
  int errorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

// ---------------------------------------------------------------------------
// The operation words of failure texts that reach someone: a line on standard
// error (the whole run's line "Pri behu serveru doslo k chybe: ...", a
// request's line "Pri zpracovani pozadavku doslo k chybe ...: ...", or a
// thread's line "<program name>: ...") or an answer to a client. They are
// part of the interface and stay exactly as they are, whatever the code calls
// to do the work. Operation words that reach no one (encoding a log line for
// the locale, writing to standard error itself, listing the map folder for
// the main page) are not fixed and are written where they are raised.
namespace operation {

// A board file could not be opened: the run's line at start-up, and the
// answer "Chyba: mapy/<name>: openFile: ..." to the setting "soubor".
inline constexpr char openFile[] = "openFile";
// A board file could not be read, or its bytes are not text in the locale's
// encoding: the same two places.
inline constexpr char readFile[] = "hGetContents";
// Receiving from a new connection, to learn whether it sends anything at
// all, failed (reset, or nothing before the request time-out): the request's
// line.
inline constexpr char awaitRequest[] = "hIsEOF";
// The request line or a header line could not be received, is too long or
// is not UTF-8, or there are too many header lines: the request's line.
inline constexpr char readLine[] = "hGetLine";
// Sending the answer or closing the connection failed: the thread's line.
inline constexpr char closeConnection[] = "hClose";
// Accepting a connection failed: the thread's line (a passing failure at most
// once a second, with a count).
inline constexpr char accept[] = "accept";
// No thread could be started for a connection: the thread's line.
inline constexpr char startThread[] = "pthread_create";
// Opening the listening socket failed, at one of its four steps: the run's
// line (e.g. "bind: resource busy (Address already in use)").
inline constexpr char openSocket[] = "socket";
inline constexpr char setSocketOption[] = "setsockopt";
inline constexpr char bind[] = "bind";
inline constexpr char listen[] = "listen";
// Setting up the handling of the interrupt signal at start failed: the run's
// line.
inline constexpr char makePipe[] = "pipe";
inline constexpr char setSignalAction[] = "sigaction";
// Not an operation but the whole text of the run's line when the interrupt
// signal ended the run: "Pri behu serveru doslo k chybe: user interrupt".
inline constexpr char userInterrupt[] = "user interrupt";
// Starting a further server (the command "novy") failed: the request's line.
inline constexpr char initSpawnAttributes[] = "posix_spawnattr_init";
inline constexpr char setSpawnAttributes[] = "posix_spawnattr";
inline constexpr char spawnProcess[] = "posix_spawn";

}  // namespace operation

// The text of a SystemFailure with these pieces, for a caller that only
// reports the failure and raises nothing.
std::string failureText(const std::string& name, const std::string& operation, int errorNumber);

// The kind word for an error number ("does not exist", "resource busy", ...).
std::string errorKind(int errorNumber);

// The name under which a network connection's stream appears in failure texts.
std::string socketName(int fd);

// Writes one whole line "message: failureText\n" to standard error with a
// single write, so that lines of different threads never interleave.
void reportError(std::string_view message, std::string_view failureText);
void reportError(std::string_view message, const std::exception& failure);

// Reads a whole file as bytes; raises a SystemFailure named `path`, with the
// operation openFile or readFile.
std::string readFileBytes(const std::string& path);

}  // namespace kolmar
