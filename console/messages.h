// The language of the system's messages. The texts are written in the
// system's Japanese; they are the message ids of the gettext catalog "zpx",
// and a locale that asks for another language gets that catalog's text.
#pragma once

// Marks a text for the catalog where it is written (a table row); the text is
// looked up where it is shown.
#define N_(text) text

// Once, at start-up, before the first message: reads the locale from the
// environment. Without this call (or with ZPX_CONSOLE=pc98, or a C or POSIX
// locale) every text stays the system's own.
void choose_message_language();

// Reads the locale from the environment, as above, for the catalog `domain`:
// false when it asks for the texts as written (C, POSIX or none).
bool bind_message_catalog(const char* domain);

// The text in the chosen language, UTF-8 in and out.
const char* translated_text(const char* japanese);
