// libimagequant, loaded on the first call of one of its functions. Only a
// run that reduces a PNG of more colours than 16 needs it; every other run
// (nearly all of them) would otherwise map, bind and initialise it and
// OpenMP's runtime under it at its start, which costs more than a small
// conversion's own work. The functions the PNG readers call are defined
// here by libimagequant's own declarations and call the library's; a
// reader that calls another one of its functions needs it added below, or
// the programs do not link.
// Where the library cannot be loaded, the calls fail as they do when its
// memory runs short: no attributes, no image, no result, and the readers
// give up on the picture.
#include <dlfcn.h>
#include <libimagequant.h>


extern "C" void omp_set_num_threads(int threads);

namespace {

constexpr char library_name[] = "libimagequant.so.0";

struct Calls {
    decltype(&liq_attr_create) attr_create;
    decltype(&liq_attr_destroy) attr_destroy;
    decltype(&liq_set_max_colors) set_max_colors;
    decltype(&liq_set_min_posterization) set_min_posterization;
    decltype(&liq_image_create_rgba) image_create_rgba;
    decltype(&liq_image_destroy) image_destroy;
    decltype(&liq_image_quantize) image_quantize;
    decltype(&liq_set_dithering_level) set_dithering_level;
    decltype(&liq_write_remapped_image) write_remapped_image;
    decltype(&liq_get_palette) get_palette;
    decltype(&liq_result_destroy) result_destroy;
    decltype(&omp_set_num_threads) set_num_threads;  // OpenMP's, which the library loads
};

template <class Call>
bool take(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

// The library's functions, or null where it (or one of them) is missing.
// Loaded once, whichever thread asks first; never unloaded.
const Calls* calls() {
    static const Calls* const loaded = []() -> const Calls* {
        void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static Calls c;
        const bool all = take(library, "liq_attr_create", c.attr_create) &&
                         take(library, "liq_attr_destroy", c.attr_destroy) &&
                         take(library, "liq_set_max_colors", c.set_max_colors) &&
                         take(library, "liq_set_min_posterization", c.set_min_posterization) &&
                         take(library, "liq_image_create_rgba", c.image_create_rgba) &&
                         take(library, "liq_image_destroy", c.image_destroy) &&
                         take(library, "liq_image_quantize", c.image_quantize) &&
                         take(library, "liq_set_dithering_level", c.set_dithering_level) &&
                         take(library, "liq_write_remapped_image", c.write_remapped_image) &&
                         take(library, "liq_get_palette", c.get_palette) &&
                         take(library, "liq_result_destroy", c.result_destroy) &&
                         take(library, "omp_set_num_threads", c.set_num_threads);
        return all ? &c : nullptr;
    }();
    return loaded;
}

}  // namespace

extern "C" {

liq_attr* liq_attr_create(void) {
    const Calls* c = calls();
    return c ? c->attr_create() : nullptr;
}

// The objects below exist only where the library was loaded.
void liq_attr_destroy(liq_attr* attr) { calls()->attr_destroy(attr); }

liq_error liq_set_max_colors(liq_attr* attr, int colors) { return calls()->set_max_colors(attr, colors); }

liq_error liq_set_min_posterization(liq_attr* attr, int bits) { return calls()->set_min_posterization(attr, bits); }

liq_image* liq_image_create_rgba(const liq_attr* attr, const void* bitmap, int width, int height, double gamma) {
    return calls()->image_create_rgba(attr, bitmap, width, height, gamma);
}

void liq_image_destroy(liq_image* image) { calls()->image_destroy(image); }

liq_error liq_image_quantize(liq_image* const image, liq_attr* const options, liq_result** result) {
    return calls()->image_quantize(image, options, result);
}

liq_error liq_set_dithering_level(liq_result* result, float level) {
    return calls()->set_dithering_level(result, level);
}

liq_error liq_write_remapped_image(liq_result* result, liq_image* image, void* buffer, size_t size) {
    return calls()->write_remapped_image(result, image, buffer, size);
}

const liq_palette* liq_get_palette(liq_result* result) { return calls()->get_palette(result); }

void liq_result_destroy(liq_result* result) { calls()->result_destroy(result); }

// Called before the library's first object is made: with the library
// missing, there are no threads to set.
void omp_set_num_threads(int threads) {
    if (const Calls* c = calls()) c->set_num_threads(threads);
}

}  // extern "C"
