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

// Reads a whole file as bytes; raises SystemFailure(path, operation, errno).
std::string readFileBytes(const std::string& path);

}  // namespace kolmar
