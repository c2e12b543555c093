#pragma once
// A Crypto++ source over the bytes of a "KEY" resource of a module file (platform/module_resources.h: the
// key as hexadecimal text), pumped whole into its attachment on construction. No module of the system
// carries a key.
#include <cryptopp/filters.h>

#include <string>

namespace qivsign {

class ResourceSource : public CryptoPP::SourceTemplate<CryptoPP::StringStore> {
 public:
  // Throws CWin32Error carrying the error number when the module or the resource cannot be read; the
  // attachment is deleted then as well.
  ResourceSource(const std::string& resourceName, const std::string& moduleName,
                 CryptoPP::BufferedTransformation* attachment);

 private:
  std::string bytes_;
};

}  // namespace qivsign
