/*
 * Implements the Windows registry calls over two hive files, one per root key. Each read loads its
 * hive file anew and each change goes through the file's Update, so this process caches no hive
 * content. Opened keys are heap records that hold the root, a normalized path and whether write
 * rights were asked for.
 */
#include <platform/registry.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "registry_hive.h"
#include "registry_hive_file.h"

namespace platform {

// What an open key refers to; handed out as HKEY.
struct RegistryKeyHandle {
  HKEY hive;
  std::string path;
  // Set from the rights asked for at open; RegSetValueExA refuses to write without it.
  bool writable;
};

namespace {

// Any of these rights marks the handle writable and makes the open require a writable hive file.
constexpr std::uint32_t kWriteAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK;

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string UserConfigFolder() {
  const std::string configured = EnvOr("XDG_CONFIG_HOME", "");
  if (!configured.empty()) return configured;
  // Example: with XDG_CONFIG_HOME unset and HOME unset or empty, this gives "//.config".
  return EnvOr("HOME", "/") + "/.config";
}

bool IsHive(HKEY root) {
  return root == HKEY_LOCAL_MACHINE || root == HKEY_CURRENT_USER;
}

// The hive file of `root`; the machine hive may be read by everyone, the user's hive only by its owner.
detail::RegistryHiveFile HiveFile(HKEY root) {
  const bool machine = root == HKEY_LOCAL_MACHINE;
  return detail::RegistryHiveFile(RegistryHivePath(root), machine ? 0644 : 0600, machine ? 0755 : 0700);
}

bool IsValidKeyPath(const char* path) {
  for (const char* c = path; *c != '\0'; ++c) {
    // Bytes below 0x20 are refused anywhere in the path; bytes of 0x80 and up pass because they
    // are compared unsigned.
    if (static_cast<unsigned char>(*c) < 0x20) return false;
  }
  return true;
}

long OpenOrCreate(HKEY root, const char* subKey, std::uint32_t access, bool create, HKEY* result,
                  std::uint32_t* disposition) {
  // Only the two hive roots are accepted, so a key opened earlier cannot serve as the root.
  if (result == nullptr || !IsHive(root)) return ERROR_INVALID_HANDLE;
  *result = nullptr;
  if (subKey == nullptr) subKey = "";
  if (!IsValidKeyPath(subKey)) return ERROR_INVALID_PARAMETER;
  const detail::RegistryHiveFile file = HiveFile(root);
  // Creating needs a writable file even when only read rights are asked for.
  const bool wantsWrite = create || (access & kWriteAccess) != 0;
  // Either hive refuses write access when this process may not rewrite its file.
  if (wantsWrite && !file.IsWritable()) return ERROR_ACCESS_DENIED;

  const std::string path = detail::RegistryHive::NormalizePath(subKey);
  const std::optional<detail::RegistryHive> hive = file.Load();
  // A hive file that does not load counts as having no keys: an open then fails with
  // ERROR_FILE_NOT_FOUND, and a create calls Update.
  bool exists = hive && hive->HasKey(path);
  if (!exists && !create) return ERROR_FILE_NOT_FOUND;
  if (!exists) {
    const long status = file.Update([&path](detail::RegistryHive& current) { return current.AddKey(path); });
    if (status != ERROR_SUCCESS) return status;
  }
  // The disposition comes from the earlier load alone, not from what Update met.
  if (disposition != nullptr) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = new RegistryKeyHandle{root, path, (access & kWriteAccess) != 0};
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryHivePath(HKEY root) {
  if (!IsHive(root)) return {};
  const bool machine = root == HKEY_LOCAL_MACHINE;
  const std::string shared = EnvOr("VANTOREL_REGISTRY_DIR", "");
  // Example: with HOME=/home/u and neither VANTOREL_REGISTRY_DIR nor XDG_CONFIG_HOME set, the user
  // hive is /home/u/.config/vantorel/hkcu.reg.
  const std::string folder = !shared.empty() ? shared
                             : machine       ? "/etc/vantorel"
                                             : UserConfigFolder() + "/vantorel";
  return folder + (machine ? "/hklm.reg" : "/hkcu.reg");
}

long RegOpenKeyExA(HKEY root, const char* subKey, std::uint32_t, std::uint32_t access, HKEY* result) {
  return OpenOrCreate(root, subKey, access, false, result, nullptr);
}

long RegCreateKeyExA(HKEY root, const char* subKey, std::uint32_t, char*, std::uint32_t, std::uint32_t access,
                     void*, HKEY* result, std::uint32_t* disposition) {
  return OpenOrCreate(root, subKey, access, true, result, disposition);
}

long RegQueryValueExA(HKEY key, const char* valueName, std::uint32_t*, std::uint32_t* type,
                      std::uint8_t* data, std::uint32_t* size) {
  if (key == nullptr || IsHive(key)) return ERROR_INVALID_HANDLE;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  const std::optional<detail::RegistryHive> hive = HiveFile(key->hive).Load();
  const detail::RegistryValue* value =
      hive ? hive->FindValue(key->path, valueName ? valueName : "") : nullptr;
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;

  std::string bytes = value->bytes;
  // REG_SZ values are stored without their NUL, so one is appended and counted in the size.
  if (value->type == REG_SZ) bytes += '\0';
  if (type != nullptr) *type = value->type;
  if (size == nullptr) return ERROR_SUCCESS;
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  // When size is given, *size always becomes the needed length. Null data makes the call a size
  // query, and a short buffer gets ERROR_MORE_DATA with nothing copied: "abc" as REG_SZ needs 4,
  // so a room of 3 fails.
  const std::uint32_t room = *size;
  *size = needed;
  if (data == nullptr) return ERROR_SUCCESS;
  if (room < needed) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

long RegSetValueExA(HKEY key, const char* valueName, std::uint32_t, std::uint32_t type,
                    const std::uint8_t* data, std::uint32_t size) {
  if (key == nullptr || IsHive(key)) return ERROR_INVALID_HANDLE;
  if (!key->writable) return ERROR_ACCESS_DENIED;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  std::string bytes(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
  // A text is kept without its terminating NUL; one written without it reads back with it.
  if (type == REG_SZ && !bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  const std::string name = valueName ? valueName : "";
  // The change itself always reports success, so the status is that of Update.
  return HiveFile(key->hive).Update([&](detail::RegistryHive& hive) {
    hive.SetValue(key->path, name, type, bytes);
    return true;
  });
}

long RegCloseKey(HKEY key) {
  if (key == nullptr || IsHive(key)) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

}  // namespace platform
