#include "runtime/modules.h"

#include <dlfcn.h>

#include <cstring>
#include <system_error>

namespace kavrel::runtime {

namespace {

std::string loader_error() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

std::expected<std::filesystem::path, std::string> module_folder() {
  // The file this function's code was loaded from: libkavrel_core.so, by the path the loader
  // used (the executable's RUNPATH, $ORIGIN, makes that absolute).
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&module_folder), &info) == 0 ||
      info.dli_fname == nullptr) {
    return std::unexpected(std::string("the program's own folder is unknown"));
  }
  std::error_code ec;
  const auto library = std::filesystem::canonical(info.dli_fname, ec);
  if (ec || !library.is_absolute()) {
    return std::unexpected(std::string("the program's own folder is unknown"));
  }
  return library.parent_path();
}

std::expected<void*, std::string> open_module(std::string_view file_name, const char* entry_name) {
  const auto folder = module_folder();
  if (!folder) return std::unexpected(folder.error());
  const std::filesystem::path path = *folder / file_name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return std::unexpected(std::string(file_name) + " was not found in " + folder->string());
  }
  // Every symbol bound now: a module that doesn't fit the core fails here, not half-way
  // through a call. Local: nothing of a module stands in for anything of anyone else's.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(loader_error());

  const auto* info = static_cast<const ModuleInfo*>(::dlsym(handle, "kavrel_module_info"));
  if (info == nullptr || info->version == nullptr) {
    ::dlclose(handle);
    return std::unexpected(std::string(file_name) + " is not a module of Kavrel");
  }
  if (info->interface_number != kModuleInterface ||
      std::strcmp(info->version, KAVREL_VERSION) != 0) {
    const std::string seen = info->version;
    const int seen_interface = info->interface_number;
    ::dlclose(handle);
    return std::unexpected(std::string(file_name) + " was built for another version of Kavrel (" +
                           seen + ", module interface " + std::to_string(seen_interface) +
                           "; this is " KAVREL_VERSION ", module interface " +
                           std::to_string(kModuleInterface) + ")");
  }
  void* entry = ::dlsym(handle, entry_name);
  if (entry == nullptr) {
    return std::unexpected(std::string(file_name) + " has no " + entry_name);
  }
  return entry;
}

}  // namespace kavrel::runtime
