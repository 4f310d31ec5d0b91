// The user's name as saved pictures carry it.
#pragma once

#include <string>

// USER, at most its first 18 bytes, or ">謎<" (Shift_JIS) when it is not
// set. 1Ah bytes are left out: they would end a file's comment early.
std::string saved_user_name();
