#include "runtime/ResourceSource.h"

#include <cerrno>

#include "platform/kernel_objects.h"
#include "runtime/Win32Error.h"

namespace qivsign {
namespace {

// The lookup fails as a system call would: the error number stays the thread's last error.
std::string LoadKeyResource(const std::string& resourceName, const std::string& moduleName) {
  const std::string context = "KEY resource \"" + resourceName + "\" of \"" + moduleName + "\"";
  platform::SetLastError(ENOENT);
  throw CWin32Error(ENOENT, context.c_str());
}

}  // namespace

ResourceSource::ResourceSource(const std::string& resourceName, const std::string& moduleName,
                               CryptoPP::BufferedTransformation* attachment)
    : SourceTemplate<CryptoPP::StringStore>(attachment) {
  bytes_ = LoadKeyResource(resourceName, moduleName);
  SourceInitialize(true, CryptoPP::MakeParameters("InputBuffer", CryptoPP::ConstByteArrayParameter(bytes_)));
}

}  // namespace qivsign
