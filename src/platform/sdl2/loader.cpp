// Loads the SDL2 module from the directory of the code that holds this
// loader (the library, or a program linking the areas directly) the first
// time a window, the dialog or music is used. Without it, or without a
// display, every operation refuses.
#include "platform/none/none.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {

const nzp::Ops *g_ops = nullptr;
std::once_flag g_loaded;

typedef const nzp::Ops *(*ModuleEntry)(unsigned table_size);

const nzp::Ops *load_module()
{
    Dl_info self;
    if (!dladdr(reinterpret_cast<void *>(&load_module), &self) || !self.dli_fname) return nullptr;
    std::string path = self.dli_fname;
    const std::size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "libnzanth_sdl2.so";
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto entry = reinterpret_cast<ModuleEntry>(dlsym(module, "nzanth_sdl2_ops"));
    const nzp::Ops *table = entry ? entry(sizeof(nzp::Ops)) : nullptr;
    if (!table) dlclose(module);
    return table;   // kept loaded for the life of the process
}

} // namespace

const nzp::Ops &nzp::ops()
{
    std::call_once(g_loaded, [] {
        g_ops = load_module();
        if (!g_ops) g_ops = &nz_none_ops();
    });
    return *g_ops;
}
