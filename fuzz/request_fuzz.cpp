// Fuzz target for the request reader: arbitrary bytes, delivered in pieces,
// read with the server's own limits and answered by a small echoing handler.
//
// Input: byte 0 chooses the piece size (0: the whole input at once), byte 1
// how often the rest is repeated (1 to 64 times, so that lines and header
// blocks can outgrow the limits); the rest is the bytes the client sends.
//
// Checked for every input:
// - the outcome is no answer (only when nothing was sent), an answer with a
//   well-formed status line and a Content-Length that matches its body, a
//   bare-form body, or one of the reader's failure texts;
// - the outcome is the same as when the bytes arrive in one piece;
// - the reader takes no more bytes than its limits allow (one receive chunk
//   beyond the last line it may read) and buffers no more than about two
//   lines' bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Kolmar/HTTPServer/Connection.h"
#include "Kolmar/Util.h"

namespace {

using namespace kolmar;
using namespace kolmar::http;

#define CHECK(condition, ...)                                      \
  do {                                                             \
    if (!(condition)) {                                            \
      std::fprintf(stderr, "check failed: %s: ", #condition);     \
      std::fprintf(stderr, __VA_ARGS__);                           \
      std::fputc('\n', stderr);                                    \
      std::abort();                                                \
    }                                                              \
  } while (0)

Reply echo(const std::string& path, const QueryParams& params, StopSignal&) {
  if (path == "missing") return std::nullopt;
  std::string body = "path=" + path + "\n";
  for (const auto& [name, value] : params) body += name + "=" + value + "\n";
  return Response{std::string(contentTypeText), body};
}

struct ReadResult {
  bool failed = false;
  std::string text;             // the answer, Date value removed, or the failure text
  std::size_t delivered = 0;    // bytes taken from the source
  std::size_t bufferCapacity = 0;
};

std::string withoutDateValue(std::string answer) {
  const std::size_t date = answer.find("\r\nDate: ");
  if (date == std::string::npos) return answer;
  const std::size_t end = answer.find("\r\n", date + 2);
  CHECK(end != std::string::npos, "Date line without its end");
  return answer.replace(date + 8, end - (date + 8), "*");
}

ReadResult readFrom(std::vector<std::string_view> pieces, const ServerLimits& limits) {
  PiecesSource source(std::move(pieces), "<socket: 5>");
  ConnectionReader reader(source, limits);
  StopSignal stopSignal;
  ReadResult outcome;
  try {
    outcome.text = withoutDateValue(answerRequest(reader, &echo, stopSignal));
  } catch (const Failure& failure) {
    outcome.failed = true;
    outcome.text = failure.what();
  }
  outcome.delivered = source.delivered();
  outcome.bufferCapacity = reader.bufferCapacity();
  return outcome;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void checkAnswer(const std::string& answer) {
  if (!startsWith(answer, "HTTP/1.")) {
    // The bare form: the body alone, always one of the three kinds.
    CHECK(startsWith(answer, "path=") || startsWith(answer, "Document ") || startsWith(answer, "Method "),
          "bare answer %s", answer.c_str());
    return;
  }
  const std::size_t statusEnd = answer.find("\r\n");
  const std::string status = answer.substr(0, statusEnd);
  CHECK(status == "HTTP/1.0 200 OK" || status == "HTTP/1.1 200 OK" || status == "HTTP/1.1 400 Bad Request" ||
            status == "HTTP/1.0 404 Not Found" || status == "HTTP/1.1 404 Not Found" ||
            status == "HTTP/1.0 501 Not Implemented" || status == "HTTP/1.1 501 Not Implemented",
        "status line %s", status.c_str());
  const std::size_t headEnd = answer.find("\r\n\r\n");
  CHECK(headEnd != std::string::npos, "no end of the header block");
  const std::size_t length = answer.find("\r\nContent-Length: ");
  CHECK(length != std::string::npos && length < headEnd, "no Content-Length");
  const std::string value = answer.substr(length + 18, answer.find("\r\n", length + 2) - (length + 18));
  CHECK(value == std::to_string(answer.size() - headEnd - 4), "Content-Length %s for %zu bytes", value.c_str(),
        answer.size() - headEnd - 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t pieceSize = data[0];
  const std::size_t repeats = 1 + data[1] % 64;
  const std::string_view sent(reinterpret_cast<const char*>(data + 2), size - 2);

  static const ServerLimits limits;  // the server's own
  std::string whole;
  for (std::size_t i = 0; i < repeats; ++i) whole.append(sent);

  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < repeats; ++i) {
    if (pieceSize == 0) {
      pieces.push_back(sent);
      continue;
    }
    for (std::size_t at = 0; at < sent.size(); at += pieceSize) pieces.push_back(sent.substr(at, pieceSize));
  }

  const ReadResult inPieces = readFrom(pieces, limits);
  const ReadResult inOne = readFrom({whole}, limits);
  CHECK(inPieces.failed == inOne.failed && inPieces.text == inOne.text, "outcome in pieces %s, in one %s",
        inPieces.text.c_str(), inOne.text.c_str());

  if (inOne.failed) {
    const std::string& text = inOne.text;
    CHECK(text == "<socket: 5>: hGetLine: resource exhausted (line longer than 65536 bytes)" ||
              text == "<socket: 5>: hGetLine: resource exhausted (more than 100 header lines)" ||
              text == "<socket: 5>: hGetLine: invalid argument (invalid byte sequence)",
          "failure %s", text.c_str());
  } else if (inOne.text.empty()) {
    CHECK(whole.empty(), "no answer to %zu bytes", whole.size());
  } else {
    checkAnswer(inOne.text);
  }

  // The request line and at most maxHeaderLines + 1 header lines (the one
  // past the bound, or the empty one), each within the bound and its CR LF;
  // plus one receive chunk, and one more line's bound where a line is
  // refused as too long before its end arrives.
  const std::size_t lineBytes = limits.maxLineBytes + 2;
  const std::size_t mostDelivered = (limits.maxHeaderLines + 3) * lineBytes + ConnectionReader::kReceiveChunk;
  const std::size_t mostBuffered = 2 * (lineBytes + ConnectionReader::kReceiveChunk);
  for (const ReadResult* outcome : {&inPieces, &inOne}) {
    CHECK(outcome->delivered <= mostDelivered, "took %zu bytes", outcome->delivered);
    CHECK(outcome->bufferCapacity <= mostBuffered, "buffered %zu bytes", outcome->bufferCapacity);
  }
  // Answers that read no header line (the bare form, 400, 501) took no more
  // than the request line and a chunk.
  const std::string& answer = inOne.text;
  if (!inOne.failed && !answer.empty() &&
      (!startsWith(answer, "HTTP/1.") || startsWith(answer, "HTTP/1.1 400") || answer.find(" 501 ") == 8)) {
    for (const ReadResult* outcome : {&inPieces, &inOne}) {
      CHECK(outcome->delivered <= lineBytes + ConnectionReader::kReceiveChunk, "took %zu bytes before a refusal",
            outcome->delivered);
    }
  }
  return 0;
}
