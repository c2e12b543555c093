#include "runtime/ResourceSource.h"

#include <cerrno>

#include "platform/last_error.h"
#include "platform/module_resources.h"
#include "runtime/Win32Error.h"

namespace qivsign {
namespace {

// A failed lookup fails as a system call would: the error number stays the thread's last error.
std::string LoadKeyResource(const std::string& resourceName, const std::string& moduleName) {
  const platform::ModuleResource* resource = platform::FindModuleResource(moduleName, resourceName, "KEY");
  if (resource != nullptr) return resource->bytes;
  if (errno == 0) errno = ENOENT;
  const int error = platform::GetLastError();
  const std::string context = "KEY resource \"" + resourceName + "\" of \"" + moduleName + "\"";
  platform::SetLastError(error);  // building the context may have changed it
  throw CWin32Error(static_cast<std::uint32_t>(error), context.c_str());
}

}  // namespace

ResourceSource::ResourceSource(const std::string& resourceName, const std::string& moduleName,
                               CryptoPP::BufferedTransformation* attachment)
    : SourceTemplate<CryptoPP::StringStore>(attachment) {
  bytes_ = LoadKeyResource(resourceName, moduleName);
  SourceInitialize(true, CryptoPP::MakeParameters("InputBuffer", CryptoPP::ConstByteArrayParameter(bytes_)));
}

}  // namespace qivsign
