// A game's log file in "logy": held open while few enough are, else opened
// by its path for each write, and text that finds no descriptor free kept
// until one is.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kolmar {

// The folder of the log files, relative to the working directory.
inline constexpr std::string_view logDirectory = "logy";

// The log text still unwritten at the end: how many log files still keep
// text, the error of the last open that found no descriptor, and how many of
// those files lack their text not for want of a descriptor but because a
// write was still under way when the wait ran out.
struct UnwrittenLogs {
  std::size_t files = 0;
  int error = 0;
  std::size_t underWay = 0;  // of `files`
};

// A game's log file, shared by the values of one game. While fewer log
// files are held open than `openLimit` allows, the file stays open from the
// game's start to its end, so that a round needs no new descriptor and rounds
// played while the process has none free still reach the log. Beyond that the
// file is opened by its path for each write and closed again, so every game
// gets its whole log however many are running. Text that finds no descriptor
// free (at the creation or at a later open) is kept, the file put on the
// list of files waiting, and written, in order, at the next chance: the
// game's next write, `retryPendingLogs` (whenever a descriptor is given back)
// or, at the end, `writeKeptLogTextBeforeExit`. A file leaves the list only
// once its kept text is out (or its logging is over). A real write failure
// ends the logging for good. The file is released when the game ends (once
// its kept text is out), after a failed write, or when the last value that
// refers to it goes (a running game dropped by a reset).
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
  // text, if any, is written. A failure of the close is ignored. A
  // descriptor given back here goes to the files waiting for one.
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
  // Writes the kept text; see append. `mayHold`: the file may then take a
  // held place and keep its descriptor. Called with mutex_ held.
  bool writeKept(bool mayHold);
  // Drops the kept text and ends the logging after a real failure.
  void stopLogging();
  // Opens the file for writing, creating it the first time: the descriptor,
  // or -1 with errno set.
  int openForWrite();
  // Closes the descriptor, if one is open, and gives back its place in the cap.
  void closeDescriptor();
  // Puts the file in the shared list of files to retry, unless it is there.
  void waitForRetry();
  // Takes the file off that list, if it is there: its kept text is out.
  void leaveWaitingList();
  // Writes the kept text of `files` (a copy of the list), in order, until
  // one finds no descriptor. A file whose lock another thread holds is
  // passed by: mostly that thread is writing the file's text itself (its
  // game, or another retry), but it may be one that only closes the file or
  // reads its path, and then the text waits for the next retry (at the end,
  // where none follows, the file is counted lost, though a descriptor may
  // have been free). Once the end has counted what is lost, stops before the
  // next file. The caller has counted the retry as under way (the end's last
  // retry as `last`); however it ends, it no longer is.
  static void retryFiles(const std::vector<std::shared_ptr<LogFile>>& files, bool last) noexcept;
  friend void retryPendingLogs() noexcept;
  friend UnwrittenLogs writeKeptLogTextBeforeExit(std::chrono::milliseconds bound);

  mutable std::mutex mutex_;
  std::string path_;
  int fd_ = -1;
  bool held_ = false;     // fd_ is kept open between writes, counted in openCount
  bool created_ = false;  // the file exists at path_
  bool over_ = false;     // a failure or close ended the logging
  bool closing_ = false;  // close was called; release once the kept text is out
  bool waiting_ = false;  // in the list of files waiting for a descriptor
  std::string kept_;      // text not yet written for want of a descriptor
};

// Writes the text that log files kept while no descriptor was free, where a
// descriptor can now be had, one file after another, each closed after its
// write. Cheap (one atomic load) when nothing is kept. Every log write calls
// it first, and so does every release of a log file's descriptor; the server
// also calls it for every request and after every connection it closes, so
// that the last lines of a game that ended during a shortage go out as soon
// as a descriptor is free. Raises nothing: a retry that fails part way
// leaves the files it did not write on the list, for the next one. Once the
// end of the process has begun its last retry, does nothing.
void retryPendingLogs() noexcept;

// For the end of the process: from now on no retry starts but this last one,
// which writes the text that log files kept while no descriptor was free (as
// retryPendingLogs: a single free descriptor serves them all), on a thread of
// its own where one can be started. Waits at most `bound` for it and for the
// retries still under way on other threads, and says how many files still
// lack text then, and how many of them because a write was still under way:
// a file whose lock another thread holds, or one that the last retry, still
// under way, has not got past. A retry that is blocked (a log file replaced
// by a FIFO with no reader, a hung disk) holds up nothing but its own file,
// and the end no longer than `bound`; but where no thread can be started,
// the last retry runs on the calling thread, and a write that blocks there
// holds up the end without bound.
UnwrittenLogs writeKeptLogTextBeforeExit(std::chrono::milliseconds bound);

// For tests that end more than once in one process: once the retries under
// way have finished, lets retries start again as before the end.
void reopenLogRetriesForTesting();

// The text that reports unwritten log text, with its cause: e.g. "logy: text
// lost from 2 log files: resource exhausted (Too many open files)", "logy:
// text lost from 1 log file: write still under way when the wait ended", or,
// where files were lost for each reason, "logy: text lost from 3 log files:
// resource exhausted (Too many open files) for 2, write still under way when
// the wait ended for 1".
std::string lostLogTextReport(const UnwrittenLogs& unwritten);

}  // namespace kolmar
