#include "convert/info_report.h"

#include <cstdio>

#include "console/tool_messages.h"

namespace {

// "  LABEL " of a line of the text report; the label comes translated.
std::string label(const char* text) { return std::string("  ") + text + " "; }

std::string palette_entry(const zpx::Description& d, int i) {
    const zpx::Colour c = size_t(i) < d.palette.colours.size() ? d.palette.colours[size_t(i)] : zpx::Colour{};
    char text[8];
    if (d.palette.bits == 8)
        std::snprintf(text, sizeof text, "%02X%02X%02X", c.red & 255, c.green & 255, c.blue & 255);
    else
        std::snprintf(text, sizeof text, "%X%X%X", c.red & 15, c.green & 15, c.blue & 15);
    return text;
}

// Entries shown: all of a palette of 8-bit entries, else the 16 of the screen.
int palette_entries(const zpx::Description& d) {
    return d.palette.bits == 8 ? int(d.palette.colours.size()) : 16;
}

std::string json_string(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace

int shown_x(const zpx::Description& d) { return d.has_origin ? d.origin_x : d.x; }
int shown_y(const zpx::Description& d) { return d.has_origin ? d.origin_y : d.y; }

std::string printable(const std::string& utf8) {
    std::string out;
    for (unsigned char c : utf8) out += c < 0x20 || c == 0x7F ? '?' : char(c);
    return out;
}

std::string info_block(const std::string& file, const zpx::Description& d) {
    std::string text = shown_name(file) + "\n";
    text += label(_("format:")) + d.format + (d.variant.empty() ? "" : " (" + d.variant + ")") + "\n";
    text += label(_("size:")) + std::to_string(d.width) + " x " + std::to_string(d.height) + "\n";
    text += label(_("position:")) + std::to_string(shown_x(d)) + ", " + std::to_string(shown_y(d)) + "\n";
    text += label(_("200 lines:")) + (d.doubled ? _("yes, shown doubled") : _("no")) + "\n";
    text += label(_("comment:")) + printable(d.comment_utf8()) + "\n";
    text += std::string("  ") + _("palette:");
    if (!d.has_palette) text += std::string(" ") + _("none in the file");
    else
        for (int i = 0; i < palette_entries(d); ++i) text += " " + palette_entry(d, i);
    text += "\n";
    const zpx::PaletteFile& palette_file = d.palette_file;
    const std::string palette_name = shown_name(palette_file.name);
    if (palette_file.applies)
        text += label(_("palette file:")) +
                (palette_file.found ? palette_name : tool_format("%s (missing)", palette_name.c_str())) + "\n";
    if (d.damage.damaged)
        text += label(_("damaged:")) +
                tool_format("the data ends at row %d of %d", d.damage.rows_read, d.damage.rows) + "\n";
    return text + "\n";
}

std::string info_json(const std::string& file, const zpx::Description& d) {
    std::string text = "{\"file\":" + json_string(shown_name(file));
    text += ",\"format\":" + json_string(d.format) + ",\"variant\":" + json_string(d.variant);
    text += ",\"width\":" + std::to_string(d.width) + ",\"height\":" + std::to_string(d.height);
    text += ",\"x\":" + std::to_string(shown_x(d)) + ",\"y\":" + std::to_string(shown_y(d));
    text += std::string(",\"doubled\":") + (d.doubled ? "true" : "false");
    text += ",\"comment\":" + json_string(d.comment_utf8());
    text += ",\"palette\":";
    if (!d.has_palette) {
        text += "null";
    } else {
        text += "[";
        for (int i = 0; i < palette_entries(d); ++i) text += (i ? ",\"" : "\"") + palette_entry(d, i) + "\"";
        text += "]";
    }
    const zpx::PaletteFile& palette_file = d.palette_file;
    if (palette_file.applies)
        text += ",\"palette_file\":" + (palette_file.found ? json_string(shown_name(palette_file.name)) : "null");
    // Only a picture whose data ran out has the field: the rows it holds whole, of how many.
    if (d.damage.damaged)
        text += ",\"damaged\":{\"row\":" + std::to_string(d.damage.rows_read) +
                ",\"rows\":" + std::to_string(d.damage.rows) + "}";
    return text + "}\n";
}
