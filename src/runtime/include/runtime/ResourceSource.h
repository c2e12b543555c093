#pragma once
// A Crypto++ source over the bytes of a "KEY" resource of a module file, pumped whole into its attachment
// on construction.
//
// Module resources here are the text in the module file's resource section (dialogs, bitmaps and the
// version record); that format has no "KEY" kind and no module ships a key, so every lookup fails with
// ENOENT. The source keeps the lookup in one place should keys ever be carried.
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
