#pragma once
// The install engine's error: one of five kinds, each with the text that reaches the player.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace install {

class InstallError {
 public:
  // An operating-system error, or an error of the same standing (a bad zstd stream).
  struct Io {
    std::string error;
  };
  struct Download {
    std::string url;
    std::string error;
  };
  struct HashMismatch {
    std::string path;
    std::string expected;
    std::string actual;
  };
  // Whole units of 1,048,576 bytes.
  struct NoSpace {
    std::uint64_t need_mb;
    std::uint64_t free_mb;
  };
  struct Cancelled {};

  using Kind = std::variant<Io, Download, HashMismatch, NoSpace, Cancelled>;

  InstallError(Io v) : kind_(std::move(v)) {}
  InstallError(Download v) : kind_(std::move(v)) {}
  InstallError(HashMismatch v) : kind_(std::move(v)) {}
  InstallError(NoSpace v) : kind_(v) {}
  InstallError(Cancelled v) : kind_(v) {}

  // Io with the system's description of errno `code`.
  static InstallError from_errno(int code);
  // NoSpace from byte counts; the fraction of a MiB is dropped.
  static InstallError no_space(std::uint64_t need_bytes, std::uint64_t free_bytes);

  template <class T>
  bool is() const { return std::holds_alternative<T>(kind_); }
  template <class T>
  const T* get() const { return std::get_if<T>(&kind_); }
  const Kind& kind() const { return kind_; }

  std::string text() const;

 private:
  Kind kind_;
};

}  // namespace install
