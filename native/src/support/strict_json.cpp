/*
 * Turns the events of a RapidJSON reader into calls on typed sinks, without building a document
 * tree. The driver keeps a stack of open frames: each value asks the top frame for its sink, a
 * scalar is delivered at once, and an object or array makes the sink open a new frame that stays
 * on the stack until its closing bracket. Sinks and frames answer with bare reasons; the first
 * failure stops the reader, and the byte position noted by the driver becomes a line and column at
 * the end. Frames refer back to the sink that opened them, so that sink has to outlive its frame.
 */
#include "support/strict_json.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "support/unicode.h"

namespace support::strict_json {
namespace {

std::unexpected<std::string> reason(std::string text) { return std::unexpected(std::move(text)); }

// Holds one element sink at a time. Making the next one may grow the target vector and move its
// elements, which is harmless because the previous element is complete by then.
class ArrayFrame final : public Frame {
 public:
  explicit ArrayFrame(detail::ElementFactory next) : next_(std::move(next)) {}
  support::Result<ValueSink*, std::string> next_value() override {
    // The returned pointer stays valid until the next call, which destroys this sink; a frame
    // opened by the element has been popped before that.
    current_ = next_();
    return current_.get();
  }
  Status end() override { return {}; }

 private:
  detail::ElementFactory next_;
  std::unique_ptr<ValueSink> current_;
};

// Pairs each key with the value after it: key() prepares the sink and next_value() hands it out,
// so the two have to alternate.
class RecordObjectFrame final : public Frame {
 public:
  RecordObjectFrame(const detail::RecordShape& shape, detail::FieldSinkFactory make)
      : shape_(shape), make_(std::move(make)), seen_(shape.keys.size(), false) {}

  Status key(std::string_view key) override {
    const auto it = std::find(shape_.keys.begin(), shape_.keys.end(), key);
    if (it == shape_.keys.end()) {
      // The empty pointer reaches the driver as nullptr, its sign to skip. Unknown keys are not
      // recorded, so repeating one is no error.
      current_.reset();  // unknown: its value is skipped
      return {};
    }
    const auto index = static_cast<std::size_t>(it - shape_.keys.begin());
    // Refused before the sink is made, so the first value is not overwritten by a second one.
    if (seen_[index]) return reason(fmt::format("duplicate field `{}`", key));
    seen_[index] = true;
    current_ = make_(index);
    return {};
  }
  support::Result<ValueSink*, std::string> next_value() override { return current_.get(); }
  Status end() override {
    // Runs in table order, so with several keys missing the first one in the table is reported.
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      if (shape_.required[i] && !seen_[i]) return reason(fmt::format("missing field `{}`", shape_.keys[i]));
    }
    return {};
  }

 private:
  // Belongs to the record sink that opened this frame, not to the frame.
  const detail::RecordShape& shape_;
  detail::FieldSinkFactory make_;
  std::vector<bool> seen_;
  std::unique_ptr<ValueSink> current_;
};

// A record written as the array of its values in table order; absent trailing values must be optional.
class RecordArrayFrame final : public Frame {
 public:
  RecordArrayFrame(const detail::RecordShape& shape, detail::FieldSinkFactory make)
      : shape_(shape), make_(std::move(make)) {}

  support::Result<ValueSink*, std::string> next_value() override {
    // Checked before make_, which would otherwise index past the end of the field table.
    if (index_ == shape_.keys.size())
      return reason(fmt::format("too many elements, expected struct {} with {} elements", shape_.name,
                                shape_.keys.size()));
    current_ = make_(index_++);
    return current_.get();
  }
  Status end() override {
    // Position alone decides the field, so only a tail can be left out: with three fields of which
    // the last is optional, two elements pass and one fails with "invalid length 1".
    for (std::size_t i = index_; i < shape_.keys.size(); ++i) {
      if (shape_.required[i])
        return reason(fmt::format("invalid length {}, expected struct {} with {} elements", index_, shape_.name,
                                  shape_.keys.size()));
    }
    return {};
  }

 private:
  const detail::RecordShape& shape_;
  detail::FieldSinkFactory make_;
  std::size_t index_ = 0;
  std::unique_ptr<ValueSink> current_;
};

// Routes the reader's events to the open frames; values under unknown keys are only counted through.
class Driver : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Driver> {
 public:
  Driver(ValueSink& root, const rapidjson::MemoryStream& stream) : root_(&root), stream_(stream) {}

  bool Null() { return scalar([](ValueSink& s) { return s.null(); }); }
  bool Bool(bool b) { return scalar([b](ValueSink& s) { return s.boolean(b); }); }
  // Numbers arrive as their source text, so a 64-bit integer loses no digits through a double and
  // `1.0` can still be told from `1`.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return scalar([=](ValueSink& s) { return s.number(std::string_view(text, length)); });
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    // Comes before the skip test in scalar(), so text under unknown keys has to decode to UTF-8 as
    // well.
    if (!decoded_utf8(text, length)) return false;
    return scalar([=](ValueSink& s) { return s.string(std::string_view(text, length)); });
  }
  bool StartObject() { return open(true); }
  bool StartArray() { return open(false); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!decoded_utf8(text, length)) return false;
    if (skip_depth_ > 0) return true;
    // A key arrives only inside an object, and outside skipped values that object's frame is on
    // top, so the stack is not empty here.
    return check(stack_.back()->key(std::string_view(text, length)));
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  const std::string& error() const { return error_; }
  std::size_t error_position() const { return error_position_; }

 private:
  // The byte the fault is reported at: the bracket itself, or the last byte of a key or scalar
  // (the reader calls back before taking a bracket and after taking anything else).
  std::size_t token_position(bool bracket) const {
    // In `[1,"x"]` the string ends at offset 5 and the reader stands at 6 when it calls back, so a
    // fault in it is reported at 5, which is column 6.
    const std::size_t at = stream_.Tell();
    return bracket || at == 0 ? at : at - 1;
  }

  // The reader validates the raw bytes but decodes an escaped low surrogate without its high
  // half into bytes that are not UTF-8; such text would not read back once written out.
  bool decoded_utf8(const char* text, rapidjson::SizeType length) {
    if (support::is_utf8(std::string_view(text, length))) return true;
    return check(std::unexpected(std::string("lone surrogate in a \\u escape")));
  }

  // Returning false makes the reader stop with kParseErrorTermination, the code by which read_into
  // knows that the reason and position are to be taken from here.
  bool check(Status status, bool bracket = false) {
    if (status) return true;
    error_ = std::move(status).error();
    error_position_ = token_position(bracket);
    return false;
  }

  // The sink for the value starting now; nullptr when it is to be skipped.
  bool take_sink(ValueSink*& sink, bool bracket) {
    // No open frame means that this is the document's root value; the exchange gives the root sink
    // out once.
    if (stack_.empty()) {
      sink = std::exchange(root_, nullptr);
      return true;
    }
    auto next = stack_.back()->next_value();
    if (!next) return check(std::unexpected(std::move(next).error()), bracket);
    sink = *next;
    return true;
  }

  template <class Deliver>
  bool scalar(Deliver deliver) {
    // Values inside a skipped container must not reach next_value(), since the top frame still
    // belongs to the object around it.
    if (skip_depth_ > 0) return true;
    ValueSink* sink = nullptr;
    if (!take_sink(sink, false)) return false;
    return sink == nullptr || check(deliver(*sink));
  }

  bool open(bool object) {
    // Only depth is tracked while skipping: for an unknown key with the value `[1,{"b":2}]` it
    // goes 1, 2, 1, 0, and the next key is handled normally again.
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    ValueSink* sink = nullptr;
    if (!take_sink(sink, true)) return false;
    if (sink == nullptr) {
      skip_depth_ = 1;
      return true;
    }
    // The sink is owned by the frame below, or by the caller of read_into for the root, and so
    // stays alive while the new frame is on the stack.
    auto frame = object ? sink->object() : sink->array();
    if (!frame) return check(std::unexpected(std::move(frame).error()), true);
    stack_.push_back(std::move(*frame));
    return true;
  }

  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    // The status owns its text, so the frame can be popped before a missing field is reported at
    // the closing bracket.
    Status status = stack_.back()->end();
    stack_.pop_back();
    return check(std::move(status), true);
  }

  // Null once the root value has started.
  ValueSink* root_;
  const rapidjson::MemoryStream& stream_;
  std::vector<std::unique_ptr<Frame>> stack_;
  std::size_t skip_depth_ = 0;
  std::string error_;
  std::size_t error_position_ = 0;
};

std::string syntax_reason(rapidjson::ParseErrorCode code, bool at_end) {
  using namespace rapidjson;
  // A fault at the end of the bytes means a document cut short, which is described by what was
  // still open: `[1` gives "end of input while parsing an array".
  if (at_end) {
    switch (code) {
      case kParseErrorStringMissQuotationMark:
        return "end of input while parsing a string";
      case kParseErrorObjectMissName:
      case kParseErrorObjectMissColon:
      case kParseErrorObjectMissCommaOrCurlyBracket:
        return "end of input while parsing an object";
      case kParseErrorArrayMissCommaOrSquareBracket:
        return "end of input while parsing an array";
      // Also takes literals and numbers that break off, such as `tru` or `1.`.
      default:
        return "end of input while parsing a value";
    }
  }
  switch (code) {
    // The reader takes a NUL byte for the end of its input, so this code can also come up with
    // bytes still left.
    case kParseErrorDocumentEmpty:
      return "end of input while parsing a value";
    case kParseErrorValueInvalid:
      return "expected value";
    case kParseErrorObjectMissName:
      return "key must be a string";
    case kParseErrorObjectMissColon:
      return "expected `:`";
    case kParseErrorObjectMissCommaOrCurlyBracket:
      return "expected `,` or `}`";
    case kParseErrorArrayMissCommaOrSquareBracket:
      return "expected `,` or `]`";
    case kParseErrorStringUnicodeEscapeInvalidHex:
      return "invalid hex digit in \\u escape";
    case kParseErrorStringUnicodeSurrogateInvalid:
      return "invalid unicode surrogate pair";
    case kParseErrorStringEscapeInvalid:
      return "invalid escape or control character in a string";
    case kParseErrorStringMissQuotationMark:
      return "control character or NUL byte in a string";
    case kParseErrorStringInvalidEncoding:
      return "invalid UTF-8 in a string";
    case kParseErrorNumberTooBig:
      return "number out of range";
    case kParseErrorNumberMissFraction:
      return "invalid number: expected a digit after `.`";
    case kParseErrorNumberMissExponent:
      return "invalid number: expected a digit in the exponent";
    default:
      return "syntax error";
  }
}

ReadError located(std::string_view bytes, std::size_t position, std::string reason) {
  // A fault at the end of input lies one past the last byte, so position may equal the size but
  // not exceed it.
  position = std::min(position, bytes.size());
  const std::string_view before = bytes.substr(0, position);
  const auto line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const auto last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  return ReadError{std::move(reason), line, position - line_start + 1};
}

}  // namespace

std::string ReadError::message() const { return fmt::format("{} at line {} column {}", reason, line, column); }

// These two bodies are outside the class because destroying a FrameResult needs the complete
// Frame, which is only declared at that point in the header.
FrameResult ValueSink::object() { return mismatch("an object"); }
FrameResult ValueSink::array() { return mismatch("an array"); }

std::unexpected<std::string> ValueSink::mismatch(std::string_view found) const {
  // The suffix appears for a sink inside a nullable one: a number given to an optional string
  // yields "invalid type: a number, expected a string or null".
  return reason(fmt::format("invalid type: {}, expected {}{}", found, expected(), or_null_ ? " or null" : ""));
}

// The reader reports keys only inside objects, so the array frames can keep this default; an
// object frame has to override it.
Status Frame::key(std::string_view) { return reason("unexpected key"); }

namespace detail {

std::string_view unsigned_name(int bits) {
  return bits == 32 ? "an unsigned 32-bit integer" : "an unsigned 64-bit integer";
}

// Writes out only on success. The sign is tested first, so `-1.5` is called negative rather than
// not whole, and `-0` is refused too.
Status parse_unsigned(std::string_view text, int bits, std::uint64_t& out) {
  const auto wanted = unsigned_name(bits);
  if (!text.empty() && text.front() == '-') return reason(fmt::format("invalid value: {} is negative, expected {}", text, wanted));
  // Goes by spelling, not value: `1.0` and `1e3` are refused although both are whole.
  if (text.find_first_of(".eE") != std::string_view::npos)
    return reason(fmt::format("invalid value: {} is not a whole number, expected {}", text, wanted));
  const std::uint64_t limit = bits == 32 ? std::numeric_limits<std::uint32_t>::max()
                                         : std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars itself reports what exceeds 64 bits; the comparison catches the rest, such as
  // 4294967296 for a 32-bit field.
  if (ec != std::errc() || end != text.data() + text.size() || value > limit)
    return reason(fmt::format("invalid value: {} is out of range, expected {}", text, wanted));
  out = value;
  return {};
}

FrameResult open_array(ElementFactory next_element) { return std::make_unique<ArrayFrame>(std::move(next_element)); }

// The shape is kept by reference, so it has to live until the frame is closed; the factory is
// moved into the frame.
FrameResult open_record_object(const RecordShape& shape, FieldSinkFactory make) {
  return std::make_unique<RecordObjectFrame>(shape, std::move(make));
}

FrameResult open_record_array(const RecordShape& shape, FieldSinkFactory make) {
  return std::make_unique<RecordArrayFrame>(shape, std::move(make));
}

}  // namespace detail

// On failure root may already have filled part of its target, so the caller should discard that
// value, as read() does.
support::Result<void, ReadError> read_into(std::string_view bytes, ValueSink& root) {
  // Iterative: nesting depth costs heap, never the call stack.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                              rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream stream(bytes.data(), bytes.size());
  Driver driver(root, stream);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, driver);
  if (result.IsError()) {
    // Termination means that a sink or frame refused the input; other codes are the reader's own
    // syntax faults, which carry their offset in the result.
    if (result.Code() == rapidjson::kParseErrorTermination)
      return std::unexpected(located(bytes, driver.error_position(), driver.error()));
    return std::unexpected(
        located(bytes, result.Offset(), syntax_reason(result.Code(), result.Offset() >= bytes.size())));
  }
  // The reader stops right after the root value, so what follows is checked here, with JSON's four
  // white-space characters allowed: `{} x` fails at offset 3, column 4.
  const auto rest = bytes.find_first_not_of(" \t\n\r", stream.Tell());
  if (rest != std::string_view::npos) return std::unexpected(located(bytes, rest, "trailing characters"));
  return {};
}

}  // namespace support::strict_json
