/*
 * Signed manifests are taken here through the whole path: decoding the signature, checking it over
 * the exact bytes, reading the JSON, and then testing the paths, sizes and repeated entries. Most
 * cases edit one base document and sign the edited text, so that the signature holds and the later
 * step is what refuses it. Signature handling itself is tested with altered bytes, altered
 * signature texts and published Ed25519 vectors. The last test ties the release fixture to the
 * same verifier, since it builds manifests of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "support/base64.h"
#include "support/release_builder.h"

namespace {

using manifest::ManifestError;
using Kind = ManifestError::Kind;

// Line breaks matter: fault positions below are counted in this text.
constexpr std::string_view kDocument = R"({
  "schema_version": 1,
  "channel": "alpha",
  "release_counter": 5,
  "expires": "2999-01-01T00:00:00Z",
  "game_version": "1.2.0",
  "build_number": 120,
  "commit_sha": "abc123",
  "net_protocol": 3,
  "min_launcher_version": "0.7.0",
  "executable_tree": {"root": "Quorvander.app", "sha256": "tt", "size": 4, "future": null,
    "files": [{"path": "Contents/MacOS/Quorvander", "size": 4, "sha256": "aa", "mode": 493}]},
  "content": [{"path": "./data//a.pak", "size": 3, "sha256": "bb", "zsize": 2, "extra": {"x": [1]}},
              {"path": "data/b.pak", "size": 0, "sha256": "cc", "zsize": null}],
  "signed_by": "release bot"
})";

// Only the first match is changed, so the pattern has to be long enough to pick the right entry;
// "size" alone occurs several times in the document. A missing pattern fails the test.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

std::vector<unsigned char> from_hex(std::string_view hex) {
  std::vector<unsigned char> bytes;
  // Comparing i + 1 with the size keeps an empty text from underflowing and leaves out an odd last
  // digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

manifest::PublicKey key_from_hex(std::string_view hex) {
  const auto bytes = from_hex(hex);
  manifest::PublicKey key{};
  // std::copy does not check the target, so the text must not describe more bytes than the key
  // holds. A shorter text would leave zeros at the end.
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::string as_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class VerifyAndParse : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one has its own key and a
  // signature cannot carry over from another test.
  testkit::SigningKey key = testkit::SigningKey::generate();

  // Signs exactly the bytes it verifies, so a refusal comes from the document and not from the
  // signature.
  support::Result<manifest::Manifest, ManifestError> verify(std::string_view bytes) {
    return manifest::verify_and_parse(bytes, key.sign(bytes), key.public_key());
  }
  ManifestError failure(std::string_view bytes, std::string_view signature) {
    auto result = manifest::verify_and_parse(bytes, signature, key.public_key());
    EXPECT_FALSE(result);
    return result ? ManifestError::bad_signature() : result.error();
  }
  ManifestError failure(std::string_view bytes) { return failure(bytes, key.sign(bytes)); }
};

TEST_F(VerifyAndParse, ReadsASignedDocumentWithDefaultsAndWithoutUnknownKeys) {
  // White space around the signature text is ignored, as in a signature file that ends with a line
  // break. White space inside it is refused, as a later test shows.
  auto m = manifest::verify_and_parse(kDocument, " \t" + key.sign(kDocument) + "\r\n", key.public_key());
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->schema_version, 1u);
  EXPECT_EQ(m->release_counter, 5u);
  EXPECT_EQ(m->net_protocol, 3u);
  EXPECT_EQ(m->min_launcher_version, "0.7.0");
  EXPECT_EQ(m->executable_tree.root, "Quorvander.app");
  ASSERT_EQ(m->executable_tree.files.size(), 1u);
  EXPECT_EQ(m->executable_tree.files[0].mode, 493u);
  ASSERT_EQ(m->content.size(), 2u);
  // Paths are returned as written; callers normalise them again where they join them.
  EXPECT_EQ(m->content[0].path, "./data//a.pak");
  // A zsize of null and a missing zsize both read as no value, so writing the manifest out and
  // reading it back gives an equal object.
  EXPECT_EQ(m->content[0].zsize, 2u);
  EXPECT_EQ(m->content[1].zsize, std::nullopt);
  // This entry has no mode in the document, and 0 is what the reader fills in.
  EXPECT_EQ(m->content[1].mode, 0u);

  // The installed copy: unknown keys gone, mode always, zsize only when there is one.
  EXPECT_EQ(manifest::to_compact_json(*m),
            R"({"schema_version":1,"channel":"alpha","release_counter":5,"expires":"2999-01-01T00:00:00Z",)"
            R"("game_version":"1.2.0","build_number":120,"commit_sha":"abc123","net_protocol":3,)"
            R"("min_launcher_version":"0.7.0","executable_tree":{"root":"Quorvander.app","sha256":"tt","size":4,)"
            R"("files":[{"path":"Contents/MacOS/Quorvander","size":4,"sha256":"aa","mode":493}]},)"
            R"("content":[{"path":"./data//a.pak","size":3,"sha256":"bb","mode":0,"zsize":2},)"
            R"({"path":"data/b.pak","size":0,"sha256":"cc","mode":0}]})");
  // Compares the whole object after a round trip, which catches a field that the writer forgets
  // even if the text above were adjusted to match.
  auto again = manifest::parse_manifest_json(manifest::to_compact_json(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
}

TEST_F(VerifyAndParse, TheSignatureCoversTheExactBytes) {
  const std::string signature = key.sign(kDocument);
  const std::string one_byte_changed = replaced(kDocument, "\"release_counter\": 5", "\"release_counter\": 6");
  // A blank after the closing brace is still valid JSON with the same meaning, so only a signature
  // check over the raw bytes can refuse it. The same goes for the changed line ending below.
  const std::string blank_after_brace = std::string(kDocument) + " ";
  const std::string crlf = replaced(kDocument, "{\n", "{\r\n");
  for (const std::string& bytes : {one_byte_changed, blank_after_brace, crlf}) {
    EXPECT_EQ(failure(bytes, signature).message(), "manifest signature is not valid for this launcher's public key");
  }
  // This signature is well formed and correct for its own key, so the refusal shows that the given
  // public key really decides.
  testkit::SigningKey other = testkit::SigningKey::generate();
  EXPECT_EQ(manifest::verify_and_parse(kDocument, other.sign(kDocument), key.public_key()).error().kind(),
            Kind::BadSignature);
}

TEST_F(VerifyAndParse, TheSignatureTextMustBeCanonicalBase64Of64Bytes) {
  const std::string signature = key.sign(kDocument);
  // 64 bytes make 21 full groups of three and one byte left over, so the text has 22 * 4 = 88
  // characters and ends in "==". The cut positions and the index 85 below rely on this.
  ASSERT_EQ(signature.size(), 88u);
  ASSERT_EQ(signature.substr(86), "==");
  // 63 bytes encode without padding. 65 bytes also give 88 characters, only with a single '=', so
  // the length has to be tested on the decoded bytes and not on the text.
  const std::string sixty_three = support::base64_encode(std::vector<unsigned char>(63, 7));
  const std::string sixty_five = support::base64_encode(std::vector<unsigned char>(65, 7));
  // The last symbol of a two-'=' group carries 4 unused bits; setting one is a stray bit.
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string stray = signature;
  // Flipping the lowest bit moves to the neighbouring symbol, for example from 'A' (0) to 'B' (1).
  // A lenient decoder would return the same 64 bytes, so one signature would have two accepted
  // spellings.
  stray[85] = kAlphabet[kAlphabet.find(stray[85]) ^ 1];
  const struct {
    std::string text;
    std::string prefix;
  } cases[] = {
      {signature.substr(0, 86), "manifest is malformed: signature is not base64: "},
      {signature.substr(0, 87), "manifest is malformed: signature is not base64: "},
      {stray, "manifest is malformed: signature is not base64: "},
      {signature.substr(0, 40) + " " + signature.substr(40), "manifest is malformed: signature is not base64: "},
      {"", "manifest is malformed: signature is not "},
      {sixty_three, "manifest is malformed: signature is not 64 bytes"},
      {sixty_five, "manifest is malformed: signature is not 64 bytes"},
  };
  // The kind matters as well as the text: a signature that cannot be decoded counts as malformed,
  // while BadSignature is kept for a decoded one that does not match.
  for (const auto& c : cases) {
    const ManifestError error = failure(kDocument, c.text);
    EXPECT_EQ(error.kind(), Kind::Malformed) << c.text;
    EXPECT_TRUE(error.message().starts_with(c.prefix)) << c.text << " -> " << error.message();
  }
  // The decoder's own description follows the fixed words.
  EXPECT_GT(failure(kDocument, signature.substr(0, 86)).message().size(),
            std::string("manifest is malformed: signature is not base64: ").size());
}

TEST_F(VerifyAndParse, JsonFaultsOfASignedDocumentNameTheirPlace) {
  const std::string without_protocol = replaced(kDocument, "  \"net_protocol\": 3,\n", "");
  EXPECT_EQ(failure(without_protocol).message(),
            "manifest is malformed: not valid manifest JSON: missing field `net_protocol` at line 15 column 1");

  const std::string second_value = std::string(kDocument) + "\n{}";
  EXPECT_EQ(failure(second_value).message(),
            "manifest is malformed: not valid manifest JSON: trailing characters at line 17 column 1");
  // White space after the document is allowed when it is covered by the signature.
  EXPECT_TRUE(verify(std::string(kDocument) + "\n"));

  // A null is not accepted in place of a number or a string here, unlike for zsize. 4294967296 is
  // 2^32, one more than the field can hold. The last row shows that the value under an unknown key
  // still has to be well-formed JSON, although it is thrown away.
  const struct {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {replaced(kDocument, "\"mode\": 493", "\"mode\": null"), "invalid type: null, expected an unsigned 32-bit integer"},
      {replaced(kDocument, "\"root\": \"Quorvander.app\"", "\"root\": null"), "invalid type: null, expected a string"},
      {replaced(kDocument, "\"size\": 3", "\"size\": -3"), "invalid value: -3 is negative"},
      {replaced(kDocument, "\"net_protocol\": 3", "\"net_protocol\": 4294967296"), "invalid value: 4294967296 is out of range"},
      {replaced(kDocument, "\"build_number\": 120", "\"build_number\": 1.5"), "invalid value: 1.5 is not a whole number"},
      {replaced(kDocument, "\"channel\": \"alpha\"", "\"channel\": \"alpha\", \"channel\": \"beta\""),
       "duplicate field `channel`"},
      {replaced(kDocument, "\"size\": 0, ", ""), "missing field `size`"},
      {replaced(kDocument, "\"extra\": {\"x\": [1]}", "\"extra\": {\"x\": [1}"), "expected `,` or `]`"},
  };
  for (const auto& c : cases) {
    const std::string message = failure(c.bytes).message();
    EXPECT_TRUE(message.starts_with(std::string("manifest is malformed: not valid manifest JSON: ") + c.reason))
        << message;
    // The exact position is compared only for the two documents above; for these rows it is enough
    // that one is given.
    EXPECT_NE(message.find(" at line "), std::string::npos) << message;
  }
}

TEST_F(VerifyAndParse, PathsAreTestedContentFirstThenTreeFilesThenTheRoot) {
  const std::string bad_tree = replaced(kDocument, "Contents/MacOS/Quorvander", "../Quorvander");
  // Both lists hold a bad path now. The tree comes earlier in the text, yet the content path has
  // to be reported, so the order belongs to the check and not to the document.
  const std::string bad_both = replaced(bad_tree, "data/b.pak", "/etc/passwd");
  const std::string bad_root = replaced(kDocument, "\"Quorvander.app\"", "\"..\"");
  const std::string bad_root_and_tree = replaced(bad_tree, "\"Quorvander.app\"", "\"..\"");
  // Removes the key altogether. A missing root reads as an empty string and is accepted, even
  // though safe_relative_path refuses an empty path, so the root is tested only when it is not
  // empty.
  const std::string empty_root = replaced(kDocument, "\"root\": \"Quorvander.app\", ", "");
  // Two levels of escaping apply: the C++ literal yields two backslashes, and JSON turns these
  // into the single one that appears in the message.
  const std::string backslash = replaced(kDocument, "data/b.pak", "data\\\\b.pak");
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {bad_tree, "unsafe path in manifest: ../Quorvander"},
      {bad_both, "unsafe path in manifest: /etc/passwd"},
      {bad_root, "unsafe path in manifest: .."},
      {bad_root_and_tree, "unsafe path in manifest: ../Quorvander"},
      {backslash, "unsafe path in manifest: data\\b.pak"},
  };
  for (const auto& c : cases) {
    const ManifestError error = failure(c.bytes);
    EXPECT_EQ(error.kind(), Kind::UnsafePath);
    EXPECT_EQ(error.message(), c.message);
  }
  auto no_root = verify(empty_root);
  ASSERT_TRUE(no_root) << no_root.error().message();
  EXPECT_EQ(no_root->executable_tree.root, "");
}

TEST_F(VerifyAndParse, SizesThatAddUpPast64BitsAreMalformed) {
  // 2^64 - 1 is the largest single size; the sum over every size and zsize must fit as well.
  const std::string kMax = "18446744073709551615";
  const std::string kHalf = "9223372036854775808";  // 2^63
  // In the accepted row the tree still gives its own total as 4, so that total cannot be part of
  // the sum: the maximum plus 4 would overflow. Only the sizes and zsizes of listed files count.
  // Two times 2^63 is 2^64, one more than fits, and an addition that wrapped around would see a
  // small number instead.
  const struct {
    const char* name;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"one size at the maximum, the rest empty",
       replaced(replaced(replaced(kDocument, "\"size\": 4, \"sha256\": \"aa\"", "\"size\": 0, \"sha256\": \"aa\""),
                         "\"size\": 3", "\"size\": " + kMax),
                "\"zsize\": 2", "\"zsize\": 0"),
       false},
      {"two content sizes of 2^63", replaced(replaced(kDocument, "\"size\": 3", "\"size\": " + kHalf),
                                             "\"size\": 0, \"sha256\": \"cc\"", "\"size\": " + kHalf + ", \"sha256\": \"cc\""),
       true},
      {"a content size and a tree size", replaced(kDocument, "\"size\": 3", "\"size\": " + kMax), true},
      {"a size and its own zsize", replaced(replaced(replaced(kDocument, "\"size\": 4, \"sha256\": \"aa\"", "\"size\": 0, \"sha256\": \"aa\""),
                                                     "\"size\": 3", "\"size\": " + kHalf),
                                            "\"zsize\": 2", "\"zsize\": " + kHalf),
       true},
  };
  for (const auto& c : cases) {
    auto result = verify(c.bytes);
    if (!c.refused) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().message();
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message(),
              "manifest is malformed: the file sizes add up to more than 18446744073709551615 bytes")
        << c.name;
  }
}

TEST_F(VerifyAndParse, TheRootComesBackNormalisedAndAPathListedTwiceIsMalformed) {
  // The root is stored in its cleaned form, unlike the paths in the lists, which stay as written.
  for (const char* root : {"Quorvander.app/.", "./Quorvander.app//", "Quorvander.app"}) {
    auto m = verify(replaced(kDocument, "\"Quorvander.app\"", std::string("\"") + root + "\""));
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->executable_tree.root, "Quorvander.app") << root;
  }

  // The first entry is written "./data//a.pak", so the two texts differ and match only once they
  // are normalised. The message therefore gives the common path and then both spellings.
  const std::string twice_in_content = replaced(kDocument, "data/b.pak", "data/a.pak");
  // The added entry also leaves out mode, which is optional, so the repeat is the only thing wrong
  // with this document.
  const std::string twice_in_tree =
      replaced(kDocument, R"("mode": 493}]})",
               R"("mode": 493}, {"path": "Contents/MacOS/./Quorvander", "size": 4, "sha256": "ab"}]})");
  const struct {
    std::string bytes;
    std::optional<Kind> kind;  // none: verifies
    const char* message;
  } cases[] = {
      {twice_in_content, Kind::Malformed,
       "manifest is malformed: content lists the path data/a.pak twice: ./data//a.pak and data/a.pak"},
      {twice_in_tree, Kind::Malformed,
       "manifest is malformed: executable_tree lists the path Contents/MacOS/Quorvander twice: "
       "Contents/MacOS/Quorvander and Contents/MacOS/./Quorvander"},
      // An unsafe path anywhere is named first.
      {replaced(twice_in_tree, "\"Quorvander.app\"", "\"..\""), Kind::UnsafePath, "unsafe path in manifest: .."},
      // The two lists are separate folders: one path in both is no repeat.
      {replaced(kDocument, "data/b.pak", "Contents/MacOS/Quorvander"), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Names the row by its message if an expectation below fails, as the expectations themselves
    // print no input.
    SCOPED_TRACE(c.message);
    auto result = verify(c.bytes);
    if (!c.kind) {
      EXPECT_TRUE(result) << result.error().message();
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), *c.kind);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

// RFC 8032 section 7.1, tests 1 to 3: secret seed, public key, message, signature.
struct Rfc8032Vector {
  // The four fields are hex text with two digits per byte and are decoded by from_hex when a test
  // uses them.
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};
constexpr Rfc8032Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

// The signature check either lets the bytes through to the JSON reader or stops them.
bool passes_signature(std::string_view message, const std::vector<unsigned char>& signature,
                      const manifest::PublicKey& key) {
  auto result = manifest::verify_and_parse(message, support::base64_encode(signature), key);
  // The test messages are mostly not manifests, so a failure in the JSON reader is the normal sign
  // that the signature was accepted. A signature that is not 64 bytes long would be Malformed and
  // also count as passing, so callers have to hand over full-length ones.
  return result || result.error().kind() != Kind::BadSignature;
}

// The header reader answers every document as the full reader does, fault for fault and
// position for position, and differs only in the lists it leaves empty.
TEST(ParseManifestHeader, AcceptsAndRefusesExactlyWhatTheFullReaderDoes) {
  // The document spans several lines, so agreement on the errors also covers line numbers. The
  // rows put faults inside the lists as well as around them, because the header reader has to
  // check entries that it does not keep.
  const std::vector<std::string> documents = {
      std::string(kDocument),
      replaced(kDocument, "\"mode\": 493", "\"mode\": null"),
      replaced(kDocument, "\"mode\": 493", "\"mode\": 493, \"mode\": 1"),
      replaced(kDocument, "\"size\": 3", "\"size\": -3"),
      replaced(kDocument, "\"size\": 0, ", ""),
      replaced(kDocument, "\"sha256\": \"aa\"", "\"sha256\": 7"),
      replaced(kDocument, "\"extra\": {\"x\": [1]}", "\"extra\": {\"x\": [1}"),
      replaced(kDocument, "{\"path\": \"data/b.pak\", \"size\": 0, \"sha256\": \"cc\", \"zsize\": null}",
               "[\"data/b.pak\", 0, \"cc\"]"),
      replaced(kDocument, "\"files\": [{", "\"files\": {"),
      replaced(kDocument, "\"content\": [", "\"content\": 5, \"x\": ["),
      replaced(kDocument, "\"files\": [{\"path\": \"Contents/MacOS/Quorvander\", \"size\": 4, \"sha256\": \"aa\", \"mode\": 493}]",
               "\"other\": 1"),
      std::string(kDocument) + " {}",
  };
  int accepted = 0;
  for (const std::string& document : documents) {
    const auto full = manifest::parse_manifest_json(document);
    const auto header = manifest::parse_manifest_header(document);
    ASSERT_EQ(bool(full), bool(header)) << document;
    if (!full) {
      // Compares the complete error, so a reader that stopped at a different fault or place would
      // be caught.
      EXPECT_EQ(header.error(), full.error());
      continue;
    }
    ++accepted;
    // The full result is turned into what the header reader should return, and the comparison then
    // covers the remaining fields together.
    manifest::Manifest without_lists = *full;
    without_lists.content.clear();
    without_lists.executable_tree.files.clear();
    EXPECT_EQ(*header, without_lists);
  }
  // The unchanged document passes, as do the ones with an entry written as an array and with no
  // files key. The count guards against edits that break every row, which would leave the
  // comparison above without a single success.
  EXPECT_EQ(accepted, 3) << "the table should hold both accepted and refused documents";
}

TEST(Ed25519, Rfc8032VectorsVerifyAndAnyFlippedBitFails) {
  for (const auto& v : kVectors) {
    const auto key = key_from_hex(v.public_key);
    const std::string message = as_text(from_hex(v.message));
    const auto signature = from_hex(v.signature);
    EXPECT_TRUE(passes_signature(message, signature, key)) << v.public_key;
    // The first 256 bits hold R and the other 256 hold S. These four are the first and last bit of
    // each half.
    for (std::size_t bit : {0u, 255u, 256u, 511u}) {
      auto flipped = signature;
      // Bit 255, for example, is the top bit of byte 31: 255 / 8 = 31 and 255 % 8 = 7, giving the
      // mask 0x80.
      flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
      EXPECT_FALSE(passes_signature(message, flipped, key)) << bit;
    }
    EXPECT_FALSE(passes_signature(message + "x", signature, key));

    // The fixture signs deterministically, as the RFC does.
    std::array<unsigned char, 32> seed{};
    const auto seed_bytes = from_hex(v.seed);
    std::copy(seed_bytes.begin(), seed_bytes.end(), seed.begin());
    // Building the key from the published seed ties the test signer to known values. Otherwise
    // signer and verifier could share a mistake and still agree in all the other tests.
    const auto fixture = testkit::SigningKey::from_seed(seed);
    EXPECT_EQ(fixture.public_key(), key);
    EXPECT_EQ(fixture.sign_raw(message), signature);
  }
}

TEST(Ed25519, AnSAtOrAboveTheGroupOrderIsRefused) {
  // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
  const auto order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // This vector signs the empty message, which is why the check at the end passes an empty text.
  const auto& v = kVectors[0];
  const auto signature = from_hex(v.signature);
  auto malleated = signature;  // S + L: the same equation, a second encoding
  unsigned carry = 0;
  // S takes up bytes 32 to 63 with the lowest byte first, so adding from the front and carrying
  // upwards is ordinary long addition. A sum of 0x1f0, for example, stores 0xf0 and carries 1.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = malleated[32 + i] + order[i] + carry;
    malleated[32 + i] = static_cast<unsigned char>(sum & 0xff);
    carry = sum >> 8;
  }
  // S is below L and L is below 2^253, so S + L fits easily in 32 bytes. A carry left over would
  // mean that the value tested below is not S + L.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(passes_signature("", malleated, key_from_hex(v.public_key)));
}

TEST(Ed25519, SmallOrderKeysAndRValuesAreNotRefused) {
  // With the neutral point as key and as R and S = 0, the cofactorless equation holds for any
  // message: the ordinary check accepts it, only the strict variant would not.
  manifest::PublicKey neutral{};
  // A point is encoded as its y coordinate, lowest byte first, with the sign of x in the top bit.
  // A 1 followed by zeros is therefore the point (0, 1).
  neutral[0] = 1;
  std::vector<unsigned char> signature(64, 0);
  signature[0] = 1;
  // The key and the signature do not depend on the message, so the unchanged document can be used
  // and has to come out parsed.
  auto m = manifest::verify_and_parse(kDocument, support::base64_encode(signature), neutral);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->game_version, "1.2.0");
}

TEST(ReleaseBuilder, PublishesAPairThatVerifiesAndTheBlobsItNames) {
  testkit::SigningKey key = testkit::SigningKey::generate();
  testkit::ReleaseSpec spec;
  spec.game_version = "2.0.1";
  spec.tree_root = "Quorvander.app";
  spec.tree_files = {{"Contents/MacOS/Quorvander", "#!game", 0755, false}};
  spec.content = {{"data/a.pak", std::string(5000, 'a'), 0644, true}, {"empty.bin", "", 0, false}};
  // The document is built twice, once to be verified and once to be signed. This works only
  // because both calls produce identical bytes, as the signature covers every one of them.
  auto m = manifest::verify_and_parse(testkit::manifest_document(testkit::build_manifest(spec)),
                                      key.sign(testkit::manifest_document(testkit::build_manifest(spec))),
                                      key.public_key());
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->game_version, "2.0.1");
  ASSERT_EQ(m->content.size(), 2u);
  EXPECT_EQ(m->content[0].sha256, testkit::sha256_hex(std::string(5000, 'a')));
  // Compresses the same bytes again and compares the lengths, so the published zsize has to be the
  // real compressed size and not an estimate.
  EXPECT_EQ(m->content[0].zsize, testkit::zstd_compress(std::string(5000, 'a')).size());
  EXPECT_LT(*m->content[0].zsize, 5000u);
  EXPECT_EQ(m->content[1].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The tree size is the sum over its files, here just the 6 bytes of "#!game".
  EXPECT_EQ(m->executable_tree.size, 6u);
  // A 32-byte key gives 11 groups of four symbols, 44 in all with the padding.
  EXPECT_EQ(key.public_key_base64().size(), 44u);
}

}  // namespace
