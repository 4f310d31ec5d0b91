#include <array>
#include <string>

#include "interpreter/commands.h"
#include "platform/host_text.h"

namespace {

// The rows as written here, in UTF-8; the table holds them in Shift_JIS.
struct Row {
    const char* name;
    const char* usage_text;
    const char* description_text;
    CommandCode code;
};

using C = CommandCode;
constexpr Row rows[command_count] = {
    {"LOADM", "LOADM ファイル", "MAG ファイルのロード", C::loadm},
    {"LOADB", "LOADB ファイル", "ベタファイルのロード", C::loadb},
    {"LOADF", "LOADF ファイル", "FRM ファイルのロード", C::loadf},
    {"LOADR", "LOADR ファイル", ".RGBファイルのロード", C::loadr},
    {"LOADA", "LOADA ファイル", ".ALGファイルのロード", C::loada},
    {"LOADP", "LOADP ファイル", ".PALファイルのロード", C::loadp},
    {"LOADK", "LOADK ファイル", "MKI ファイルのロード", C::loadk},
    {"LOADW", "LOADW ファイル", "BMP ファイルのロード", C::loadw},
    {"LOADG", "LOADG ファイル", "ZPF ファイルのロード", C::loadg},
    {"LOAD", "LOAD  ファイル", "拡張子自動判別ロード", C::load},
    {"SAVEM", "SAVEM ファイル", "MAG ファイルのセーブ", C::savem},
    {"SAVEB", "SAVEB ファイル", "ベタファイルのセーブ", C::saveb},
    {"SAVEF", "SAVEF ファイル", "FRM ファイルのセーブ", C::savef},
    {"SAVER", "SAVER ファイル", ".RGBファイルのセーブ", C::saver},
    {"SAVEA", "SAVEA ファイル", ".ALGファイルのセーブ", C::savea},
    {"SAVEP", "SAVEP ファイル", ".PALファイルのセーブ", C::savep},
    {"SAVEW", "SAVEW ファイル", "BMP ファイルのセーブ", C::savew},
    {"SAVEG", "SAVEG ファイル", "ZPF ファイルのセーブ", C::saveg},
    {"SAVE", "SAVE  ファイル", "拡張子自動判別セーブ", C::save},
    {"MAKEP", "MAKEP", "常駐パレットの作成", C::makep},
    {"RMP", "RMP", "常駐パレットの解放", C::rmp},
    {"VIEWP", "VIEWP", "常駐パレットの確認", C::viewp},
    {"TONE", "TONE [0~200]", "トーンセット", C::tone},
    {"SPAL", "SPAL [RGB|HSV]", "トーン計算方式の切り替え", C::spal},
    {"MONO", "MONO", "モノクロ変換", C::mono},
    {"NEGA", "NEGA", "カラー反転", C::nega},
    {"VIEW", "VIEW 0|1", "表示ページ変更", C::view},
    {"DRAW", "DRAW 0|1", "描画ページ変更", C::draw},
    {"GCLS", "GCLS", "グラフィックス画面クリア", C::gcls},
    {"TCLS", "TCLS", "テキスト画面クリア", C::tcls},
    {"FADE", "FADE [1~10]", "フェードアウト", C::fade},
    {"SCROLL", "SCROLL [0~799]", "画面のスクロール", C::scroll},
    {"EMPHAS", "EMPHAS 文字列", "グラフィック文字の表示", C::emphas},
    {"COLOR", "COLOR 0~15", "グラフィック文字の色指定", C::color},
    {"GOX", "GOX 0~639", "グラフィック文字の表示横座標指定", C::gox},
    {"GOY", "GOY 0~399", "グラフィック文字の表示縦座標指定", C::goy},
    {"YPP", "YPP", "グラフィック文字の表示縦座標１行動かす", C::ypp},
    {"ZOOM", "ZOOM 1~10 ", "グラフィック文字の拡大率設定", C::zoom},
    {"TX", "TX 0~639", "部分セーブの座標指定", C::tx},
    {"TY", "TY 0~799", "部分セーブの座標指定", C::ty},
    {"BX", "BX 0~639", "部分セーブの座標指定", C::bx},
    {"BY", "BY 0~799", "部分セーブの座標指定", C::by},
    {"ECHOOF", "ECHOOF", "テキスト出力ＯＦＦ", C::echoof},
    {"ECHOON", "ECHOON", "テキスト出力ＯＮ", C::echoon},
    {"CURON", "CURON", "カーソルＯＮ", C::curon},
    {"CUROFF", "CUROFF", "カーソルＯＦＦ", C::curoff},
    {"PAUSE", "PAUSE [文字列]", "キー入力待ち", C::pause},
    {"RGB", "RGB number red green blue", "RGB方式でパレット設定", C::rgb},
    {"HSV", "HSV number hue saturation value", "HSV方式でパレット設定", C::hsv},
    {"PSET", "PSET x y color", "点を描く", C::pset},
    {"LINE", "LINE x1 y1 x2 y2 color", "直線を描く", C::line},
    {"BOX", "BOX x1 y1 x2 y2 color", "四角形を描く", C::box},
    {"BOXF", "BOXF x1 y1 x2 y2 color", "四角形を塗りつぶす", C::boxf},
    {"CIR", "CIR x y radius color", "円を描く", C::cir},
    {"CIRF", "CIRF x y radius color", "円を塗りつぶす", C::cirf},
    {"OVAL", "OVAL x y radiusx radiusy color", "楕円を描く", C::oval},
    {"OVALF", "OVALF x y radiusx radiusy color", "楕円を塗りつぶす", C::ovalf},
    {"PAINT", "PAINT x y colorP colorE", "塗りつぶし", C::paint},
    {"WAIT", "WAIT 時間", "時間待ち", C::wait},
    {"DIR", "DIR", "ファイル表示", C::dir},
    {"HELP", "HELP コマンド名", "コマンドヘルプ", C::help},
    {"?", "?", "コマンド一覧", C::list},
    {"QUIT", "QUIT", "終了", C::quit},
    {"SYSTEM", "SYSTEM command", "子プロセス起動", C::system},
};

std::array<std::string, command_count * 2> converted_texts;
CommandEntry table_rows[command_count + 1];  // zero-initialised: the last is the end row

// Fills the table before main runs; the end row keeps its empty texts.
const bool table_filled = [] {
    for (int i = 0; i < command_count; ++i) {
        converted_texts[2 * i] = pc98::utf8_to_sjis(rows[i].usage_text);
        converted_texts[2 * i + 1] = pc98::utf8_to_sjis(rows[i].description_text);
        table_rows[i] = {rows[i].name, converted_texts[2 * i].c_str(), converted_texts[2 * i + 1].c_str(),
                         rows[i].code};
    }
    table_rows[command_count] = {"", "", "", C::none};
    return true;
}();

bool same_word(const char* a, const char* b) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    return *a == *b;
}

}  // namespace

const CommandEntry* const command_table = table_rows;

CommandCode find_command(const char* word) {
    for (const CommandEntry* row = command_table; row->name[0] != '\0'; ++row)
        if (same_word(row->name, word)) return row->code;
    return CommandCode::none;
}
