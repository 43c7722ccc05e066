// A game's log file in "logy": held open while few enough are, else opened
// by its path for each write, and text that finds no descriptor free kept
// until one is.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kolmar {

// The folder of the log files, relative to the working directory.
inline constexpr std::string_view logDirectory = "logy";

// A game's log file, shared by the values of one game. While fewer log
// files are held open than `openLimit` allows, the file stays open from the
// game's start to its end, so that a round needs no new descriptor and rounds
// played while the process has none free still reach the log. Beyond that the
// file is opened by its path for each write and closed again, so every game
// gets its whole log however many are running. Text that finds no descriptor
// free (at the creation or at a later open) is kept and written, in order, at
// the next chance: the game's next write, or `retryPendingLogs`. A real write
// failure ends the logging for good. The file is released when the game ends
// (once its kept text is out), after a failed write, or when the last value
// that refers to it goes (a running game dropped by a reset).
class LogFile : public std::enable_shared_from_this<LogFile> {
 public:
  // A log in a new file at `path`, or at "<stem>-2.txt", "-3", ... when the
  // name is taken. While no descriptor is free, the file is created at the
  // first write that finds one. Nothing when the file cannot be created for
  // another reason.
  static std::shared_ptr<LogFile> create(std::string path);
  // Takes over `fd`, open for appending to `path`, and holds it open.
  LogFile(std::string path, int fd);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // The path of the file (the numbered one, once a taken name was passed by).
  std::string path() const;
  // Writes the kept text and then `bytes` with one write, or keeps them all
  // while no descriptor is free. False once the logging is over: a write or
  // an open failed, or the file was closed.
  bool append(std::string_view bytes);
  // Nothing more will be appended: the file is released as soon as the kept
  // text, if any, is written. A failure of the close is ignored.
  void close();

  // Log files held open in the process now.
  static std::size_t openCount();
  // The most log files that are held open at once: half of the process's
  // limit on open descriptors (its soft limit), so that running games, which
  // live until a reset, can never take the descriptors that connections
  // need (without them not even the reset that frees them is accepted).
  static std::size_t openLimit();

 private:
  LogFile(std::string path, int fd, bool created);
  // Writes the kept text; see append. Called with mutex_ held.
  bool writeKept();
  // Opens the file for writing, creating it the first time: the descriptor,
  // or -1 with errno set.
  int openForWrite();
  // Closes the descriptor, if one is open, and gives back its place in the cap.
  void closeDescriptor();
  // Puts the file in the shared list of files to retry, unless it is there.
  void waitForRetry();
  friend void retryPendingLogs();

  mutable std::mutex mutex_;
  std::string path_;
  int fd_ = -1;
  bool held_ = false;     // fd_ is kept open between writes, counted in openCount
  bool created_ = false;  // the file exists at path_
  bool over_ = false;     // a failure or close ended the logging
  bool closing_ = false;  // close was called; release once the kept text is out
  bool waiting_ = false;  // in the list of files to retry (or with a retry on its way)
  std::string kept_;      // text not yet written for want of a descriptor
};

// Writes the text that log files kept while no descriptor was free, where a
// descriptor can now be had. Cheap when nothing is kept. Every log write
// calls it first; the server also calls it for every request, so that the
// last lines of a game that ended during a shortage are not left waiting.
void retryPendingLogs();

}  // namespace kolmar
