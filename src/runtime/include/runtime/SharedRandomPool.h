#pragma once
// The process-wide random generator of the signing code: an automatically seeded pool, built on first use.
// Signing filters on several threads may draw from it at once, so every draw holds its lock.
#include <cryptopp/osrng.h>

#include <mutex>

namespace qivsign {

class SharedRandomPool : public CryptoPP::RandomNumberGenerator {
 public:
  static SharedRandomPool& Instance();

  void GenerateBlock(CryptoPP::byte* output, std::size_t size) override;
  void IncorporateEntropy(const CryptoPP::byte* input, std::size_t length) override;
  bool CanIncorporateEntropy() const override { return true; }

 private:
  SharedRandomPool() = default;

  std::mutex lock_;
  CryptoPP::AutoSeededRandomPool pool_;
};

}  // namespace qivsign
