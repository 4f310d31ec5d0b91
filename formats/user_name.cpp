#include "formats/user_name.h"

#include <algorithm>

#include "console/output.h"
#include "machine/dos_process.h"

namespace {
constexpr size_t user_name_max = 18;
constexpr char end_of_comment = 0x1A;
}  // namespace

std::string saved_user_name() {
    std::string name;
    if (!pc98::dos_getenv("USER", name)) name = SJIS_DATA(">謎<");
    if (name.size() > user_name_max) name.resize(user_name_max);
    name.erase(std::remove(name.begin(), name.end(), end_of_comment), name.end());
    return name;
}
