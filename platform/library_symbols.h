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

}  // namespace pc98
