// The texts of zpx-convert and zpx-monitor. They are written in English and
// are the message ids of a catalog of their own, "zpx-tools", shared by both
// programs: zpx's catalog has its Japanese texts as ids and an English
// translation of each, so these English ids stay apart from it, and a
// translator of the two tools has one template (po/zpx-tools.pot).
#pragma once

#include <string>

// Marks a text for the catalog and shows it in the chosen language.
#define _(text) tool_text(text)
// Marks a text for the catalog where it is written; it is looked up where it is shown.
#ifndef N_
#define N_(text) text
#endif

// Once, at start-up, before the first message: the language from the locale,
// chosen as zpx chooses it. Without this call every text stays English.
void choose_tool_language();

// The text in the chosen language, UTF-8 in and out.
const char* tool_text(const char* english) __attribute__((format_arg(1)));

// The printf format in the chosen language, filled with the arguments.
std::string tool_format(const char* english_format, ...) __attribute__((format(printf, 1, 2)));
