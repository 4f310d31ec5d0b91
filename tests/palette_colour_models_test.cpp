// The integer conversions between RGB and HSV, and what hsv_to_rgb makes of
// numbers outside its ranges.
#include <gtest/gtest.h>

#include "palette/colour_models.h"

namespace {

struct Conversion {
    int16_t a, b, c;        // the arguments
    int16_t x, y, z;        // the result
};

TEST(ColourModels, HsvToRgb) {
    for (const Conversion& t : {
             Conversion{0, 100, 100, 15, 0, 0},
             {120, 100, 100, 0, 15, 0},
             {240, 100, 100, 0, 0, 15},
             {30, 100, 100, 15, 7, 0},
             {0, 0, 50, 7, 7, 7},
             {300, 50, 80, 12, 6, 12},
             {0, 0, 200, 15, 15, 15},
             {0, 0, 0, 0, 0, 0},
             {359, 100, 100, 15, 0, 0},
             {180, 100, 200, 0, 15, 15},
         }) {
        const RgbColour c = hsv_to_rgb(t.a, t.b, t.c);
        EXPECT_EQ(c.red, t.x) << t.a << "," << t.b << "," << t.c;
        EXPECT_EQ(c.green, t.y) << t.a << "," << t.b << "," << t.c;
        EXPECT_EQ(c.blue, t.z) << t.a << "," << t.b << "," << t.c;
    }
}

TEST(ColourModels, RgbToHsv) {
    for (const Conversion& t : {
             Conversion{15, 0, 0, 0, 100, 100},
             {15, 0, 1, 356, 100, 100},
             {15, 7, 0, 28, 100, 100},
             {12, 6, 12, 300, 50, 80},
             {7, 7, 7, 0, 0, 46},
             {0, 0, 0, 0, 0, 0},
             {0, 15, 15, 180, 100, 100},  // green and blue tie: the green formula
             {0, 0, 15, 240, 100, 100},
             {15, 15, 0, 60, 100, 100},   // red and green tie: the red formula
         }) {
        const HsvColour c = rgb_to_hsv(t.a, t.b, t.c);
        EXPECT_EQ(c.hue, t.x) << t.a << "," << t.b << "," << t.c;
        EXPECT_EQ(c.saturation, t.y) << t.a << "," << t.b << "," << t.c;
        EXPECT_EQ(c.value, t.z) << t.a << "," << t.b << "," << t.c;
    }
}

TEST(ColourModels, HsvOutsideItsRangesIsBroughtIntoThem) {
    struct Case {
        int16_t h, s, v;
        int16_t same_h, same_s, same_v;
    };
    for (const Case& t : {
             Case{360, 100, 100, 0, 100, 100},
             {-60, 100, 100, 300, 100, 100},
             {32767, 80, 60, 32767 % 360, 80, 60},
             {-32768, 80, 60, 352, 80, 60},
             {30, 150, 100, 30, 100, 100},
             {30, -5, 100, 30, 0, 100},
             {30, 100, 250, 30, 100, 200},
             {30, 100, -10, 30, 100, 0},
         }) {
        const RgbColour got = hsv_to_rgb(t.h, t.s, t.v), want = hsv_to_rgb(t.same_h, t.same_s, t.same_v);
        EXPECT_EQ(got.red, want.red) << t.h << "," << t.s << "," << t.v;
        EXPECT_EQ(got.green, want.green) << t.h << "," << t.s << "," << t.v;
        EXPECT_EQ(got.blue, want.blue) << t.h << "," << t.s << "," << t.v;
    }
    for (int h = -720; h <= 720; h += 7)
        for (int s = -50; s <= 150; s += 10)
            for (int v = -50; v <= 250; v += 10) {
                const RgbColour c = hsv_to_rgb(int16_t(h), int16_t(s), int16_t(v));
                for (int16_t component : {c.red, c.green, c.blue}) {
                    ASSERT_GE(component, 0) << h << "," << s << "," << v;
                    ASSERT_LE(component, 15) << h << "," << s << "," << v;
                }
            }
}

}  // namespace
