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

std::string info_block(const std::string& file, const PictureInfo& info) {
    std::string text = printable(file) + "\n";
    text += label(_("format:")) + info.format + (info.variant.empty() ? "" : " (" + info.variant + ")") + "\n";
    text += label(_("size:")) + std::to_string(picture_width(info)) + " x " + std::to_string(picture_height(info)) +
            "\n";
    text += label(_("position:")) + std::to_string(info.x1) + ", " + std::to_string(info.y1) + "\n";
    text += label(_("200 lines:")) + (info.doubled ? _("yes, shown doubled") : _("no")) + "\n";
    text += label(_("comment:")) + printable(pc98::sjis_to_utf8(info.comment)) + "\n";
    text += std::string("  ") + _("palette:");
    if (!info.has_palette) text += std::string(" ") + _("none in the file");
    else
        for (int i = 0; i < 16; ++i) text += " " + palette_entry(info, i);
    return text + "\n\n";
}

std::string info_json(const std::string& file, const PictureInfo& info) {
    std::string text = "{\"file\":" + json_string(file);
    text += ",\"format\":" + json_string(info.format) + ",\"variant\":" + json_string(info.variant);
    text += ",\"width\":" + std::to_string(picture_width(info)) + ",\"height\":" + std::to_string(picture_height(info));
    text += ",\"x\":" + std::to_string(info.x1) + ",\"y\":" + std::to_string(info.y1);
    text += std::string(",\"doubled\":") + (info.doubled ? "true" : "false");
    text += ",\"comment\":" + json_string(pc98::sjis_to_utf8(info.comment));
    text += ",\"palette\":";
    if (!info.has_palette) {
        text += "null";
    } else {
        text += "[";
        for (int i = 0; i < 16; ++i) text += (i ? ",\"" : "\"") + palette_entry(info, i) + "\"";
        text += "]";
    }
    return text + "}\n";
}
