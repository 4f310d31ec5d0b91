// Libraries loaded when first needed (dlopen): what an empty run never calls
// costs it nothing to load or bind.
#pragma once

#include <dlfcn.h>

namespace pc98 {

// The library's function or variable of the name in `pointer`; false when it has none.
template <typename Pointer>
bool find_symbol(void* library, const char* name, Pointer& pointer) {
    pointer = reinterpret_cast<Pointer>(dlsym(library, name));
    return pointer != nullptr;
}

// The library's functions, looked for once, at the first call: null when
// the library or any of the functions `find_all` wants is missing (the
// library is then let go again). One set of functions for each Functions type.
template <typename Functions, bool (*find_all)(void* library, Functions& functions)>
const Functions* library_functions(const char* file) {
    static Functions functions;
    static const bool loaded = [file] {
        void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        if (find_all(library, functions)) return true;
        dlclose(library);
        return false;
    }();
    return loaded ? &functions : nullptr;
}

}  // namespace pc98
