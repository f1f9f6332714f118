#pragma once
// An incremental SHA-256 (OpenSSL EVP, so the CPU's SHA instructions are used where present).
#include <memory>
#include <string>
#include <string_view>

namespace install {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // Back to the state of no input.
  void reset();
  // The digest of everything fed so far as 64 lowercase hex characters; the state is reset.
  std::string finish_hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// The digest of bytes held in memory (small inputs and tests).
std::string sha256_hex(std::string_view bytes);

}  // namespace install
