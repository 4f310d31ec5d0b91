// What a reader found in the picture it loaded, for callers that need more
// than the screen: the converter writes the picture at its own size with its
// own palette and comment. Readers fill it only when given one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A colour of 8 bits a component, as files of more than 16 colours store them.
struct PictureColour {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const PictureColour&) const = default;
};

// Where the file's data ran out, when a reader needed more than the file
// holds: the reader draws what the system draws (bytes the file lacks read
// as 0; the Pi reader stops, and is refused, at the code it cannot read)
// and tells here how much of the picture the file really gave. Rows are
// counted in the order the file stores them, so whole_rows of a BMP picture,
// stored bottom row first, are its bottom rows; a ZPF picture, stored plane
// by plane and column by column, has whole rows only where every plane has
// them.
struct DataEnd {
    bool cut = false;          // the picture needed data the file does not have
    bool header_cut = false;   // the data ended before the header and palette were whole
    int whole_rows = 0;        // rows decoded from the file's bytes alone
    int rows = 0;              // the picture's rows, as many as the reader decodes
};

// A reader's DataEnd from the row at which its data ran out (rows when it
// never did).
inline DataEnd data_end_at(int first_short_row, int rows) {
    DataEnd end;
    end.rows = rows;
    end.whole_rows = first_short_row < rows ? first_short_row : rows;
    end.cut = end.whole_rows < rows;
    return end;
}

// A DataEnd for a file that ends before its header and palette are whole.
inline DataEnd header_cut(int rows) {
    DataEnd end;
    end.cut = end.header_cut = true;
    end.rows = rows;
    return end;
}

struct PictureInfo {
    const char* format = "";   // "MAG", "MAKI", "Pi", "BMP", "ZPF", "PNG", "planes", "FRM", "BLK"
    std::string variant;       // the format's variant ("MAKI01A", "RLE8", "OS/2 1-bit", ...); may be empty
    // The dots the picture covers on the 800-line canvas, inclusive;
    // x2 < x1 when nothing was placed.
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    bool doubled = false;      // a 200-line picture whose rows were shown twice
    // Where the file places the picture when the reader drew it elsewhere:
    // a Pi file's extension data may give a position, and the system draws
    // every Pi picture from (0, 0) all the same.
    bool has_origin = false;
    int origin_x = 0, origin_y = 0;
    std::string comment;       // the file's comment or free text, bytes as stored (Shift_JIS)
    uint8_t palette[16][3] = {};  // red, green, blue (0..15) as the file sets them
    bool has_palette = false;  // false where the file carries no colours (planes without .ALG)
    // A picture of more than 16 colours: every palette entry, 8 bits a
    // component as the file stores them (palette then holds the first 16
    // in 4 bits). Empty for the others.
    std::vector<PictureColour> colours;
    DataEnd data_end;          // the readers of MAG, MAKI, Pi, BMP, ZPF and the plane formats fill it
};

// For the readers: the picture's format and rectangle, with the palette as
// the reader has just set it (the palette block's entries, without the tone).
// Nothing is done when info is nullptr.
void note_picture(PictureInfo* info, const char* format, int x1, int y1, int x2, int y2);
// Appends a byte of the file's comment when info is given.
inline void note_comment_byte(PictureInfo* info, uint8_t byte) {
    if (info) info->comment.push_back(char(byte));
}
