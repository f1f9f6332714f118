#pragma once
// A strict JSON reader into plain structs, driven by one typed field table per record.
//
// Keys are matched exactly; unknown keys are skipped (their values must still be well-formed);
// a missing required key, a repeated key, a value of another type, an integer that does not
// fit its unsigned width and anything but white space after the document are errors. A record
// may also be written as an array of its values in table order. Errors carry the line and
// column (1-based, columns counted in bytes) of the byte where the fault was found.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace support::strict_json {

struct ReadError {
  std::string reason;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{reason} at line {line} column {column}"
  std::string message() const;
};

// Handler errors are bare reasons; the driver adds the position.
using Status = support::Result<void, std::string>;

class Frame;
using FrameResult = support::Result<std::unique_ptr<Frame>, std::string>;

// Consumes exactly one JSON value; every kind it does not override is a type error.
class ValueSink {
 public:
  virtual ~ValueSink() = default;
  virtual Status null() { return mismatch("null"); }
  virtual Status boolean(bool) { return mismatch("a boolean"); }
  virtual Status number(std::string_view) { return mismatch("a number"); }
  virtual Status string(std::string_view) { return mismatch("a string"); }
  virtual FrameResult object();
  virtual FrameResult array();
  // What this sink wants, for type errors: "a string", "struct FileEntry", ...
  virtual std::string expected() const = 0;
  // Type errors then say "... or null": the sink stands for a nullable value.
  void mention_null() { or_null_ = true; }

 protected:
  bool or_null_ = false;
  std::unexpected<std::string> mismatch(std::string_view found) const;
};

// An open object or array.
class Frame {
 public:
  virtual ~Frame() = default;
  virtual Status key(std::string_view key);
  // The sink for the value after the last key, or for the next array element.
  virtual support::Result<ValueSink*, std::string> next_value() = 0;
  virtual Status end() = 0;
};

// Reads bytes as exactly one JSON value into root.
support::Result<void, ReadError> read_into(std::string_view bytes, ValueSink& root);

template <class R>
struct Field {
  std::string_view key;
  bool required = true;
  std::function<std::unique_ptr<ValueSink>(R&)> sink;
};

// A record's table; "struct {name}" names it in errors. Optional fields that are absent keep
// the value the record's default constructor gave them.
template <class R>
struct RecordTable {
  std::string_view name;
  std::vector<Field<R>> fields;
};

// ---- sinks for the value types ----

namespace detail {

std::string_view unsigned_name(int bits);
Status parse_unsigned(std::string_view text, int bits, std::uint64_t& out);

class TextSink final : public ValueSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}
  Status string(std::string_view text) override {
    out_.assign(text);
    return {};
  }
  std::string expected() const override { return "a string"; }

 private:
  std::string& out_;
};

template <class U>
class UnsignedSink final : public ValueSink {
  static constexpr int kBits = sizeof(U) * 8;

 public:
  explicit UnsignedSink(U& out) : out_(out) {}
  Status number(std::string_view text) override {
    std::uint64_t value = 0;
    TRY_VOID(parse_unsigned(text, kBits, value));
    out_ = static_cast<U>(value);
    return {};
  }
  std::string expected() const override { return std::string(unsigned_name(kBits)); }

 private:
  U& out_;
};

// null clears the value; anything else goes to the inner type's sink.
template <class T, class MakeInner>
class NullableSink final : public ValueSink {
 public:
  NullableSink(std::optional<T>& out, MakeInner make) : out_(out), make_(std::move(make)) {}
  Status null() override {
    out_.reset();
    return {};
  }
  Status boolean(bool v) override { return inner().boolean(v); }
  Status number(std::string_view v) override { return inner().number(v); }
  Status string(std::string_view v) override { return inner().string(v); }
  FrameResult object() override { return inner().object(); }
  FrameResult array() override { return inner().array(); }
  std::string expected() const override {
    T probe{};
    return make_(probe)->expected() + " or null";
  }

 private:
  ValueSink& inner() {
    inner_ = make_(out_.emplace());
    inner_->mention_null();
    return *inner_;
  }
  std::optional<T>& out_;
  MakeInner make_;
  std::unique_ptr<ValueSink> inner_;
};

using ElementFactory = std::function<std::unique_ptr<ValueSink>()>;
FrameResult open_array(ElementFactory next_element);

template <class T, class MakeElement>
class VectorSink final : public ValueSink {
 public:
  VectorSink(std::vector<T>& out, MakeElement make) : out_(out), make_(std::move(make)) {}
  FrameResult array() override {
    out_.clear();
    return open_array([this] { return make_(out_.emplace_back()); });
  }
  std::string expected() const override { return "an array"; }

 private:
  std::vector<T>& out_;
  MakeElement make_;
};

// The untyped halves of a record: which keys were seen, and in which order fields come.
struct RecordShape {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::vector<bool> required;
};
using FieldSinkFactory = std::function<std::unique_ptr<ValueSink>(std::size_t field)>;
FrameResult open_record_object(const RecordShape& shape, FieldSinkFactory make);
FrameResult open_record_array(const RecordShape& shape, FieldSinkFactory make);

template <class R>
class RecordSink final : public ValueSink {
 public:
  RecordSink(R& out, const RecordTable<R>& table) : out_(out), table_(table) {
    shape_.name = table.name;
    for (const auto& field : table.fields) {
      shape_.keys.push_back(field.key);
      shape_.required.push_back(field.required);
    }
  }
  FrameResult object() override { return open_record_object(shape_, factory()); }
  FrameResult array() override { return open_record_array(shape_, factory()); }
  std::string expected() const override { return "struct " + std::string(table_.name); }

 private:
  FieldSinkFactory factory() {
    return [this](std::size_t field) { return table_.fields[field].sink(out_); };
  }
  R& out_;
  const RecordTable<R>& table_;
  RecordShape shape_;
};

}  // namespace detail

// ---- sink factories, one per value type ----

inline std::unique_ptr<ValueSink> sink_for(std::string& out) { return std::make_unique<detail::TextSink>(out); }
inline std::unique_ptr<ValueSink> sink_for(std::uint32_t& out) {
  return std::make_unique<detail::UnsignedSink<std::uint32_t>>(out);
}
inline std::unique_ptr<ValueSink> sink_for(std::uint64_t& out) {
  return std::make_unique<detail::UnsignedSink<std::uint64_t>>(out);
}
template <class T>
std::unique_ptr<ValueSink> sink_for(std::optional<T>& out) {
  auto make = [](T& inner) { return sink_for(inner); };
  return std::make_unique<detail::NullableSink<T, decltype(make)>>(out, make);
}
template <class T>
std::unique_ptr<ValueSink> sink_for(std::vector<T>& out) {
  auto make = [](T& element) { return sink_for(element); };
  return std::make_unique<detail::VectorSink<T, decltype(make)>>(out, make);
}
template <class R>
std::unique_ptr<ValueSink> sink_for(R& out, const RecordTable<R>& table) {
  return std::make_unique<detail::RecordSink<R>>(out, table);
}
template <class R>
std::unique_ptr<ValueSink> sink_for(std::vector<R>& out, const RecordTable<R>& table) {
  auto make = [&table](R& element) { return sink_for(element, table); };
  return std::make_unique<detail::VectorSink<R, decltype(make)>>(out, make);
}

// ---- field constructors ----

template <class R, class T>
Field<R> required(std::string_view key, T R::*member) {
  return {key, true, [member](R& r) { return sink_for(r.*member); }};
}
template <class R, class T>
Field<R> optional(std::string_view key, T R::*member) {
  return {key, false, [member](R& r) { return sink_for(r.*member); }};
}
// A nested record or a list of records, read with its own table.
template <class R, class T, class S>
Field<R> required(std::string_view key, T R::*member, const RecordTable<S>& table) {
  return {key, true, [member, &table](R& r) { return sink_for(r.*member, table); }};
}
template <class R, class T, class S>
Field<R> optional(std::string_view key, T R::*member, const RecordTable<S>& table) {
  return {key, false, [member, &table](R& r) { return sink_for(r.*member, table); }};
}

// Reads bytes as one record of the table.
template <class R>
support::Result<R, ReadError> read(std::string_view bytes, const RecordTable<R>& table) {
  R value{};
  auto root = sink_for(value, table);
  TRY_VOID(read_into(bytes, *root));
  return value;
}

}  // namespace support::strict_json
