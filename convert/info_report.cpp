#include "convert/info_report.h"

#include <cstdio>

#include "console/tool_messages.h"
#include "host/host_text.h"

namespace {

// "  LABEL " of a line of the text report; the label comes translated.
std::string label(const char* text) { return std::string("  ") + text + " "; }

std::string palette_entry(const PictureInfo& info, int i) {
    char text[8];
    std::snprintf(text, sizeof text, "%X%X%X", info.palette[i][0] & 15, info.palette[i][1] & 15,
                  info.palette[i][2] & 15);
    return text;
}

std::string wide_entry(const PictureColour& colour) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", colour.red, colour.green, colour.blue);
    return text;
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

int picture_x(const PictureInfo& info) { return info.has_origin ? info.origin_x : info.x1; }
int picture_y(const PictureInfo& info) { return info.has_origin ? info.origin_y : info.y1; }

int picture_width(const PictureInfo& info) { return info.x2 < info.x1 ? 0 : info.x2 - info.x1 + 1; }

int picture_height(const PictureInfo& info) {
    if (info.y2 < info.y1) return 0;
    int lines = info.y2 - info.y1 + 1;
    return info.doubled ? (lines + 1) / 2 : lines;
}

std::string printable(const std::string& utf8) {
    std::string out;
    for (unsigned char c : utf8) out += c < 0x20 || c == 0x7F ? '?' : char(c);
    return out;
}

namespace {

// The length of the well-formed UTF-8 character at text[at], 0 when the
// bytes there are none (a stray continuation byte, an overlong form, a
// surrogate, past U+10FFFF, or cut short).
size_t utf8_length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return i < text.size() ? (unsigned char)text[i] : 0; };
    const unsigned char c = byte(at);
    const auto follows = [&](size_t i, unsigned char low, unsigned char high) {
        return byte(at + i) >= low && byte(at + i) <= high;
    };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

void append_escaped(std::string& out, unsigned char c) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", c);
    out += escape;
}

}  // namespace

std::string shown_name(const std::string& bytes) {
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8_length(bytes, at);
        const unsigned char c = (unsigned char)bytes[at];
        // C1 controls (U+0080..U+009F) act on some terminals as ESC does.
        const bool control = length == 1 ? c < 0x20 || c == 0x7F
                                         : length == 2 && c == 0xC2 && (unsigned char)bytes[at + 1] < 0xA0;
        if (length == 0 || control) {
            for (size_t i = 0; i < (length ? length : 1); ++i) append_escaped(out, (unsigned char)bytes[at + i]);
            at += length ? length : 1;
            continue;
        }
        out.append(bytes, at, length);
        at += length;
    }
    return out;
}

std::string info_block(const std::string& file, const PictureInfo& info, const CompanionPalette& companion) {
    std::string text = shown_name(file) + "\n";
    text += label(_("format:")) + info.format + (info.variant.empty() ? "" : " (" + info.variant + ")") + "\n";
    text += label(_("size:")) + std::to_string(picture_width(info)) + " x " + std::to_string(picture_height(info)) +
            "\n";
    text += label(_("position:")) + std::to_string(picture_x(info)) + ", " + std::to_string(picture_y(info)) + "\n";
    text += label(_("200 lines:")) + (info.doubled ? _("yes, shown doubled") : _("no")) + "\n";
    text += label(_("comment:")) + printable(pc98::sjis_to_utf8(info.comment)) + "\n";
    text += std::string("  ") + _("palette:");
    if (!info.has_palette) text += std::string(" ") + _("none in the file");
    else if (!info.colours.empty())
        for (const PictureColour& colour : info.colours) text += " " + wide_entry(colour);
    else
        for (int i = 0; i < 16; ++i) text += " " + palette_entry(info, i);
    text += "\n";
    if (companion.applies)
        text += label(_("palette file:")) +
                (companion.found ? companion.name : tool_format("%s (missing)", companion.name.c_str())) + "\n";
    if (info.data_end.cut)
        text += label(_("damaged:")) +
                tool_format("the data ends at row %d of %d", info.data_end.whole_rows, info.data_end.rows) + "\n";
    return text + "\n";
}

std::string info_json(const std::string& file, const PictureInfo& info, const CompanionPalette& companion) {
    std::string text = "{\"file\":" + json_string(shown_name(file));
    text += ",\"format\":" + json_string(info.format) + ",\"variant\":" + json_string(info.variant);
    text += ",\"width\":" + std::to_string(picture_width(info)) + ",\"height\":" + std::to_string(picture_height(info));
    text += ",\"x\":" + std::to_string(picture_x(info)) + ",\"y\":" + std::to_string(picture_y(info));
    text += std::string(",\"doubled\":") + (info.doubled ? "true" : "false");
    text += ",\"comment\":" + json_string(pc98::sjis_to_utf8(info.comment));
    text += ",\"palette\":";
    if (!info.has_palette) {
        text += "null";
    } else {
        text += "[";
        if (!info.colours.empty())
            for (size_t i = 0; i < info.colours.size(); ++i)
                text += (i ? ",\"" : "\"") + wide_entry(info.colours[i]) + "\"";
        else
            for (int i = 0; i < 16; ++i) text += (i ? ",\"" : "\"") + palette_entry(info, i) + "\"";
        text += "]";
    }
    if (companion.applies) text += ",\"palette_file\":" + (companion.found ? json_string(companion.name) : "null");
    // Only a picture whose data ran out has the field: the rows it holds whole, of how many.
    if (info.data_end.cut)
        text += ",\"damaged\":{\"row\":" + std::to_string(info.data_end.whole_rows) +
                ",\"rows\":" + std::to_string(info.data_end.rows) + "}";
    return text + "}\n";
}
