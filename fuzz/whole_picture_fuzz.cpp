#include "fuzz/whole_picture_fuzz.h"

#include <vector>

#include "formats/bmp_picture.h"
#include "formats/mag_picture.h"
#include "formats/pi_picture.h"
#include "formats/png_picture.h"

namespace {

constexpr size_t reencoded_dots_max = size_t(1) << 20;

Refusal decode(WholeDecoder decoder, const uint8_t* data, size_t size, DecodedPicture& picture) {
    switch (decoder) {
    case WholeDecoder::mag: return decode_mag_picture(data, size, picture);
    case WholeDecoder::pi: return decode_pi_picture(data, size, picture);
    case WholeDecoder::png: return decode_png_picture(data, size, picture);
    case WholeDecoder::bmp: return decode_bmp_picture(data, size, picture);
    }
    return Refusal::none;
}

bool refusal_of_decoder(WholeDecoder decoder, Refusal kind) {
    switch (kind) {
    case Refusal::not_format:
    case Refusal::damaged:
    case Refusal::too_large:
    case Refusal::no_memory: return true;
    case Refusal::unsupported_variant: return decoder == WholeDecoder::pi || decoder == WholeDecoder::bmp;
    default: return false;
    }
}

std::string check_picture(WholeDecoder decoder, const DecodedPicture& p) {
    if (p.width <= 0 || p.height <= 0) return "a picture of no dots";
    if (uint64_t(p.width) * uint64_t(p.height) > decoded_picture_max_dots) return "more dots than the budget";
    if (p.dots.size() != size_t(p.width) * size_t(p.height)) return "the dots do not fill the picture";
    const size_t entries = p.palette.size();
    const bool mag_or_pi = decoder == WholeDecoder::mag || decoder == WholeDecoder::pi;
    if (entries == 0 || entries > 256 || (mag_or_pi && entries != 16 && entries != 256))
        return "a palette of " + std::to_string(entries) + " entries";
    for (uint8_t dot : p.dots)
        if (dot >= entries) return "a dot outside the palette";
    if (decoder != WholeDecoder::mag && p.doubled) return "a 200-line picture out of a format that has none";
    const DataEnd& end = p.data_end;
    if ((decoder == WholeDecoder::png && end.cut) ||
        (decoder != WholeDecoder::png && (end.rows != p.height || end.whole_rows < 0 || end.whole_rows > end.rows ||
                                          end.cut != (end.whole_rows < end.rows) || end.header_cut)))
        return "where the data ends does not fit the picture";
    if (decoder == WholeDecoder::pi && end.cut)
        for (size_t i = size_t(end.whole_rows + 1) * size_t(p.width); i < p.dots.size(); ++i)
            if (p.dots[i] != 0) return "a dot past the code the stream ended in";
    return "";
}

}  // namespace

std::string check_whole_picture(WholeDecoder decoder, const uint8_t* data, size_t size) {
    DecodedPicture picture;
    picture.width = -7;  // a refusal leaves it as it was
    const Refusal kind = decode(decoder, data, size, picture);
    if (kind != Refusal::none) {
        if (!refusal_of_decoder(decoder, kind)) return "a refusal of a kind the decoder does not give";
        return picture.width == -7 && picture.dots.empty() ? "" : "a refusal changed the picture";
    }
    if (std::string problem = check_picture(decoder, picture); !problem.empty()) return problem;
    if ((decoder != WholeDecoder::mag && decoder != WholeDecoder::pi) || picture.dots.size() > reencoded_dots_max)
        return "";
    const std::vector<uint8_t> again =
        decoder == WholeDecoder::mag ? encode_mag_picture(picture) : encode_pi_picture(picture);
    if (again.empty()) return "the decoded picture cannot be encoded again";
    DecodedPicture back;
    if (decode(decoder, again.data(), again.size(), back) != Refusal::none) return "the file encoded again is refused";
    if (back.width != picture.width || back.height != picture.height || back.dots != picture.dots)
        return "the file encoded again holds other dots";
    if (back.palette != picture.palette) return "the file encoded again holds another palette";
    if (back.x != picture.x || back.y != picture.y || back.doubled != picture.doubled)
        return "the file encoded again places the picture elsewhere";
    if (back.data_end.cut) return "the file encoded again is cut short";
    return "";
}
