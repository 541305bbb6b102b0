// Sanitizer builds only: keeps the GL client libraries that SDL opens and closes loaded until the
// process ends. Unloaded, the memory they keep for the process has no module left to name it, and
// LeakSanitizer reports it as leaked by "<unknown module>", where no suppression can reach it.
#include <dlfcn.h>
#include <link.h>

#include <string>

namespace {

__attribute__((constructor)) void keepGlLoaded() {
    const int flags = RTLD_LAZY | RTLD_NODELETE;
    void* egl = dlopen("libEGL.so.1", flags);
    for (const char* lib : {"libEGL_mesa.so.0", "libGL.so.1", "libGLX.so.0", "libGLX_mesa.so.0", "libGLdispatch.so.0"})
        dlopen(lib, flags);
    // Mesa's software driver lives in the dri folder beside the EGL library.
    link_map* map = nullptr;
    if (egl && dlinfo(egl, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
        std::string dir = map->l_name;
        dir.erase(dir.find_last_of('/') + 1);
        dlopen((dir + "dri/swrast_dri.so").c_str(), flags);
    }
}

}  // namespace
