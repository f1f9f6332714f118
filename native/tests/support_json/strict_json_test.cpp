/*
 * Checks the strict JSON reader with two small record types, Part and Box, where a Box holds a
 * list of Parts. Each type has a table that ties key names to members and marks them required or
 * optional; box_table passes part_table on for its nested records. The tests give a text to
 * sj::read with box_table and look at the record, or use read_error to get the fault. Reasons and
 * positions are compared as exact text, so a changed word or column in the reader fails here.
 */
#include "support/strict_json.h"

#include <gtest/gtest.h>

namespace {

namespace sj = support::strict_json;

struct Part {
  std::string name;
  std::uint32_t count = 0;
  std::optional<std::uint64_t> weight;

  bool operator==(const Part&) const = default;
};

struct Box {
  std::string label;
  std::uint64_t serial = 0;
  // A default that is not the empty string lets a test tell a kept default from a member that was
  // overwritten with nothing.
  std::string colour = "grey";
  std::vector<std::string> tags;
  std::vector<Part> parts;

  bool operator==(const Box&) const = default;
};

const sj::RecordTable<Part>& part_table() {
  static const sj::RecordTable<Part> table{"Part",
                                           {sj::required("name", &Part::name), sj::optional("count", &Part::count),
                                            sj::optional("weight", &Part::weight)}};
  return table;
}

// Calling part_table() in the initialiser builds the inner table first, whichever test runs first.
// The order of the fields matters too: the array form of a record assigns its values by it.
const sj::RecordTable<Box>& box_table() {
  static const sj::RecordTable<Box> table{
      "Box",
      {sj::required("label", &Box::label), sj::required("serial", &Box::serial), sj::optional("colour", &Box::colour),
       sj::optional("tags", &Box::tags), sj::required("parts", &Box::parts, part_table())}};
  return table;
}

// If the text is accepted after all, the failure is recorded and an empty error returned, so the
// caller's comparison still runs without asking a good result for its error.
sj::ReadError read_error(std::string_view text) {
  auto result = sj::read(text, box_table());
  EXPECT_FALSE(result) << text;
  return result ? sj::ReadError{} : result.error();
}

TEST(StrictJson, ReadsEveryFieldKindAndKeepsDefaultsForAbsentOptionals) {
  auto box = sj::read(R"({"label":"a\"b\u00e9\ud83d\ude00\u0000","serial":18446744073709551615,"tags":["x",""],
    "parts":[{"name":"p","count":4294967295,"weight":7},{"name":"q","weight":null}]})",
                      box_table());
  ASSERT_TRUE(box) << box.error().message();
  // The explicit length keeps the final NUL, which a plain C string would lose: 3 bytes for a, the
  // quote and b, 2 for the accented letter, 4 for the surrogate pair joined into one character,
  // and 1 for the NUL. The null weight of the second part reads as an empty optional.
  const Box expected{std::string("a\"b\xC3\xA9\xF0\x9F\x98\x80\0", 10), 18446744073709551615u, "grey", {"x", ""}, {{"p", 4294967295u, 7}, {"q", 0, {}}}};
  EXPECT_EQ(*box, expected);
}

TEST(StrictJson, SkipsUnknownKeysAtEveryLevelButRequiresThemWellFormed) {
  // The skipped values hold keys named "label" with a number and a null; neither may reach the
  // Box's own label. "label2" checks that a key is matched whole and not by its beginning.
  auto box = sj::read(R"({"extra":{"deep":[1,{"label":5}],"label":null},"label":"a","serial":1,
    "parts":[{"name":"p","future":[true,false,null,"s",-1.5e3]}],"label2":{}})",
                      box_table());
  ASSERT_TRUE(box) << box.error().message();
  EXPECT_EQ(box->label, "a");
  ASSERT_EQ(box->parts.size(), 1u);
  EXPECT_EQ(box->parts[0].name, "p");

  // A key repeated inside a skipped value is not ours to judge; a broken skipped value is.
  EXPECT_TRUE(sj::read(R"({"x":{"k":1,"k":2},"label":"a","serial":1,"parts":[]})", box_table()));
  EXPECT_EQ(read_error(R"({"x":{"k" 1},"label":"a","serial":1,"parts":[]})").reason, "expected `:`");
}

TEST(StrictJson, NestingUnderAnUnknownKeyCostsNoCallStack) {
  // A reader that made one call per level would need 200000 nested frames here. The brackets
  // balance, so the text is well formed and must be accepted.
  const std::size_t depth = 200000;
  std::string text = R"({"label":"a","serial":1,"parts":[],"deep":)";
  text += std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_TRUE(sj::read(text, box_table()));
}

TEST(StrictJson, FieldFaultsNameTheKeyAndItsPlace) {
  // A wrong scalar is placed at its last character, a wrong object at its opening brace, and a
  // missing field at the closing brace of its record. For the duplicate, the brace, first key,
  // colon, value and comma fill columns 1 to 13, so the second key's closing quote is column 20.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"label\":\"a\",\n\"parts\":[]\n}", "missing field `serial` at line 3 column 1"},
      {R"({"label":"a","serial":1,"parts":[{"count":1}]})", "missing field `name` at line 1 column 44"},
      {R"({"label":"a","label":"b","serial":1,"parts":[]})", "duplicate field `label` at line 1 column 20"},
      {R"({"label":"a","serial":1,"parts":[],"colour":null})", "invalid type: null, expected a string at line 1 column 48"},
      {R"({"label":1,"serial":1,"parts":[]})", "invalid type: a number, expected a string at line 1 column 10"},
      {R"({"label":"a","serial":"1","parts":[]})",
       "invalid type: a string, expected an unsigned 64-bit integer at line 1 column 25"},
      {R"({"label":"a","serial":1,"parts":{}})", "invalid type: an object, expected an array at line 1 column 33"},
      {R"({"label":"a","serial":1,"parts":[7]})", "invalid type: a number, expected struct Part at line 1 column 34"},
      {R"({"label":"a","serial":1,"parts":[{"name":"p","weight":true}]})",
       "invalid type: a boolean, expected an unsigned 64-bit integer or null at line 1 column 58"},
      {R"("box")", "invalid type: a string, expected struct Box at line 1 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text).message(), c.message) << c.text;
}

TEST(StrictJson, IntegersMustFitTheirUnsignedWidth) {
  // The written form decides, not the value: 1.0 and 1e2 are refused although they are whole, and
  // -0 for its sign. "01" is read as the number 0, after which the 1 stands where a separator is
  // expected.
  const struct {
    const char* count;
    const char* reason;  // empty: accepted
  } cases[] = {
      {"0", ""},
      {"4294967295", ""},
      {"4294967296", "invalid value: 4294967296 is out of range, expected an unsigned 32-bit integer"},
      {"-1", "invalid value: -1 is negative, expected an unsigned 32-bit integer"},
      {"-0", "invalid value: -0 is negative, expected an unsigned 32-bit integer"},
      {"1.5", "invalid value: 1.5 is not a whole number, expected an unsigned 32-bit integer"},
      {"1.0", "invalid value: 1.0 is not a whole number, expected an unsigned 32-bit integer"},
      {"1e2", "invalid value: 1e2 is not a whole number, expected an unsigned 32-bit integer"},
      {"99999999999999999999999", "invalid value: 99999999999999999999999 is out of range, expected an unsigned 32-bit integer"},
      {"01", "expected `,` or `}`"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"label":"a","serial":1,"parts":[{"name":"p","count":)") + c.count + "}]}";
    auto box = sj::read(text, box_table());
    if (*c.reason == '\0') {
      ASSERT_TRUE(box) << c.count;
      EXPECT_EQ(std::to_string(box->parts[0].count), c.count);
    } else {
      ASSERT_FALSE(box) << c.count;
      EXPECT_EQ(box.error().reason, c.reason) << c.count;
    }
  }
  // The two serials tried here are 2^64 - 1 and 2^64. Both round to the same double, so only exact
  // integer reading tells them apart.
  const auto u64 = [](const char* serial) {
    return sj::read(std::string(R"({"label":"a","parts":[],"serial":)") + serial + "}", box_table());
  };
  EXPECT_EQ(u64("18446744073709551615").value().serial, 18446744073709551615u);
  EXPECT_EQ(u64("18446744073709551616").error().reason,
            "invalid value: 18446744073709551616 is out of range, expected an unsigned 64-bit integer");
}

TEST(StrictJson, OnlyWhiteSpaceMayFollowTheDocument) {
  // This text is 35 characters long, so a fault directly after it is at column 36 and one after a
  // further space at column 37. NUL and form feed are not JSON white space and count as trailing
  // characters.
  const std::string good = R"({"label":"a","serial":1,"parts":[]})";
  EXPECT_TRUE(sj::read(good + " \t\r\n\n", box_table()));
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {good + "\n" + good, "trailing characters at line 2 column 1"},
      {good + " x", "trailing characters at line 1 column 37"},
      {good + std::string("\0", 1), "trailing characters at line 1 column 36"},
      {good + "\f", "trailing characters at line 1 column 36"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text).message(), c.message);
}

TEST(StrictJson, SyntaxFaultsAndTheEndOfInput) {
  // The end of input is placed one past the last character: column 13 for a text of 12. A lone low
  // surrogate is reported at the string's closing quote, but a high one without its partner at its
  // own backslash. The "x" case shows that strings under skipped keys are checked as well.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "end of input while parsing a value at line 1 column 1"},
      {"  \n ", "end of input while parsing a value at line 2 column 2"},
      {R"({"label":"a")", "end of input while parsing an object at line 1 column 13"},
      {R"({"label":"a)", "end of input while parsing a string at line 1 column 12"},
      {R"({"label":"a","serial":1,"parts":[)", "end of input while parsing a value at line 1 column 34"},
      {"{\"label\":\"\xC3\x28\"}", "invalid UTF-8 in a string at line 1 column 11"},
      {"{\"label\":\"a\tb\"}", "invalid escape or control character in a string at line 1 column 12"},
      {R"({"label":'a'})", "expected value at line 1 column 10"},
      {R"({label:"a"})", "key must be a string at line 1 column 2"},
      {R"({"label":"a",})", "key must be a string at line 1 column 14"},
      {R"({"label":"a" "serial":1})", "expected `,` or `}` at line 1 column 14"},
      {R"({"label":"\x"})", "invalid escape or control character in a string at line 1 column 11"},
      {R"({"serial":NaN})", "expected value at line 1 column 11"},
      {R"({"serial":1e999})", "number out of range at line 1 column 11"},
      {"{\"label\"/*c*/:\"a\"}", "expected `:` at line 1 column 9"},
      {R"({"label":"a\udc00"})", "lone surrogate in a \\u escape at line 1 column 18"},
      {R"({"x":["\udfff"]})", "lone surrogate in a \\u escape at line 1 column 14"},
      {R"({"\udfff":1})", "lone surrogate in a \\u escape at line 1 column 9"},
      {R"({"label":"\ud800x"})", "invalid unicode surrogate pair at line 1 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text).message(), c.message) << c.text;
}

TEST(StrictJson, ARecordMayBeTheArrayOfItsValuesInTableOrder) {
  // The inner arrays stop early: ["p", 3] leaves out the weight and ["q"] the count too, which is
  // accepted because both are optional. A Box cannot be cut short like this, since its fifth
  // field, parts, is required.
  auto box = sj::read(R"(["a", 2, "red", ["t"], [["p", 3], ["q"]]])", box_table());
  ASSERT_TRUE(box) << box.error().message();
  const Box expected{"a", 2, "red", {"t"}, {{"p", 3, {}}, {"q", 0, {}}}};
  EXPECT_EQ(*box, expected);

  EXPECT_EQ(read_error(R"(["a", 2])").reason, "invalid length 2, expected struct Box with 5 elements");
  EXPECT_EQ(read_error(R"(["a", 2, "red", [], [], 9])").reason, "too many elements, expected struct Box with 5 elements");
  EXPECT_EQ(read_error(R"(["a", 2, null, [], []])").reason, "invalid type: null, expected a string");
}

}  // namespace
