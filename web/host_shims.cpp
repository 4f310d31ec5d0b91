// What emscripten's C library declares but does not provide and the layers
// below call: getrandom, for the unguessable part of a saved file's
// temporary name, from the browser's random source behind getentropy.
#include <cstddef>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

extern "C" ssize_t getrandom(void* buffer, size_t count, unsigned) {
    // getentropy gives at most 256 bytes a call.
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    for (size_t done = 0; done < count;) {
        size_t part = count - done < 256 ? count - done : 256;
        if (getentropy(bytes + done, part) != 0) return done ? ssize_t(done) : -1;
        done += part;
    }
    return ssize_t(count);
}
