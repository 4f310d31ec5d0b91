/*
 * Maps a typed word to its command code and keeps each command's help texts beside it.
 * find_command walks the rows from the top until the end row, whose empty name stops the search,
 * so that row must stay last. The array holds command_count + 1 rows: a new command needs a higher
 * count as well as its row, or the initializer does not fit. The code is what the dispatcher goes
 * by; it never sees the name.
 */
#include "interpreter/commands.h"

#include "console/messages.h"

namespace {

using C = CommandCode;
// The help texts stay as written, in UTF-8: they are translated and converted
// only when a help screen shows them, so a run that shows no help converts none.
constexpr CommandEntry rows[command_count + 1] = {
    {"LOADM", N_("LOADM ファイル"), N_("MAG ファイルのロード"), C::loadm},
    {"LOADB", N_("LOADB ファイル"), N_("ベタファイルのロード"), C::loadb},
    {"LOADF", N_("LOADF ファイル"), N_("FRM ファイルのロード"), C::loadf},
    {"LOADR", N_("LOADR ファイル"), N_(".RGBファイルのロード"), C::loadr},
    {"LOADA", N_("LOADA ファイル"), N_(".ALGファイルのロード"), C::loada},
    {"LOADP", N_("LOADP ファイル"), N_(".PALファイルのロード"), C::loadp},
    {"LOADK", N_("LOADK ファイル"), N_("MKI ファイルのロード"), C::loadk},
    {"LOADW", N_("LOADW ファイル"), N_("BMP ファイルのロード"), C::loadw},
    {"LOADG", N_("LOADG ファイル"), N_("ZPF ファイルのロード"), C::loadg},
    {"LOAD", N_("LOAD  ファイル"), N_("拡張子自動判別ロード"), C::load},
    {"SAVEM", N_("SAVEM ファイル"), N_("MAG ファイルのセーブ"), C::savem},
    {"SAVEB", N_("SAVEB ファイル"), N_("ベタファイルのセーブ"), C::saveb},
    {"SAVEF", N_("SAVEF ファイル"), N_("FRM ファイルのセーブ"), C::savef},
    {"SAVER", N_("SAVER ファイル"), N_(".RGBファイルのセーブ"), C::saver},
    {"SAVEA", N_("SAVEA ファイル"), N_(".ALGファイルのセーブ"), C::savea},
    {"SAVEP", N_("SAVEP ファイル"), N_(".PALファイルのセーブ"), C::savep},
    {"SAVEW", N_("SAVEW ファイル"), N_("BMP ファイルのセーブ"), C::savew},
    {"SAVEG", N_("SAVEG ファイル"), N_("ZPF ファイルのセーブ"), C::saveg},
    {"SAVE", N_("SAVE  ファイル"), N_("拡張子自動判別セーブ"), C::save},
    {"MAKEP", "MAKEP", N_("常駐パレットの作成"), C::makep},
    {"RMP", "RMP", N_("常駐パレットの解放"), C::rmp},
    {"VIEWP", "VIEWP", N_("常駐パレットの確認"), C::viewp},
    {"TONE", "TONE [0~200]", N_("トーンセット"), C::tone},
    {"SPAL", "SPAL [RGB|HSV]", N_("トーン計算方式の切り替え"), C::spal},
    {"MONO", "MONO", N_("モノクロ変換"), C::mono},
    {"NEGA", "NEGA", N_("カラー反転"), C::nega},
    {"VIEW", "VIEW 0|1", N_("表示ページ変更"), C::view},
    {"DRAW", "DRAW 0|1", N_("描画ページ変更"), C::draw},
    {"GCLS", "GCLS", N_("グラフィックス画面クリア"), C::gcls},
    {"TCLS", "TCLS", N_("テキスト画面クリア"), C::tcls},
    {"FADE", "FADE [1~10]", N_("フェードアウト"), C::fade},
    {"SCROLL", "SCROLL [0~799]", N_("画面のスクロール"), C::scroll},
    {"EMPHAS", N_("EMPHAS 文字列"), N_("グラフィック文字の表示"), C::emphas},
    {"COLOR", "COLOR 0~15", N_("グラフィック文字の色指定"), C::color},
    {"GOX", "GOX 0~639", N_("グラフィック文字の表示横座標指定"), C::gox},
    {"GOY", "GOY 0~399", N_("グラフィック文字の表示縦座標指定"), C::goy},
    {"YPP", "YPP", N_("グラフィック文字の表示縦座標１行動かす"), C::ypp},
    {"ZOOM", "ZOOM 1~10 ", N_("グラフィック文字の拡大率設定"), C::zoom},
    {"TX", "TX 0~639", N_("部分セーブの座標指定"), C::tx},
    {"TY", "TY 0~799", N_("部分セーブの座標指定"), C::ty},
    {"BX", "BX 0~639", N_("部分セーブの座標指定"), C::bx},
    {"BY", "BY 0~799", N_("部分セーブの座標指定"), C::by},
    {"ECHOOF", "ECHOOF", N_("テキスト出力ＯＦＦ"), C::echoof},
    {"ECHOON", "ECHOON", N_("テキスト出力ＯＮ"), C::echoon},
    {"CURON", "CURON", N_("カーソルＯＮ"), C::curon},
    {"CUROFF", "CUROFF", N_("カーソルＯＦＦ"), C::curoff},
    {"PAUSE", N_("PAUSE [文字列]"), N_("キー入力待ち"), C::pause},
    {"RGB", "RGB number red green blue", N_("RGB方式でパレット設定"), C::rgb},
    {"HSV", "HSV number hue saturation value", N_("HSV方式でパレット設定"), C::hsv},
    {"PSET", "PSET x y color", N_("点を描く"), C::pset},
    {"LINE", "LINE x1 y1 x2 y2 color", N_("直線を描く"), C::line},
    {"BOX", "BOX x1 y1 x2 y2 color", N_("四角形を描く"), C::box},
    {"BOXF", "BOXF x1 y1 x2 y2 color", N_("四角形を塗りつぶす"), C::boxf},
    {"CIR", "CIR x y radius color", N_("円を描く"), C::cir},
    {"CIRF", "CIRF x y radius color", N_("円を塗りつぶす"), C::cirf},
    {"OVAL", "OVAL x y radiusx radiusy color", N_("楕円を描く"), C::oval},
    {"OVALF", "OVALF x y radiusx radiusy color", N_("楕円を塗りつぶす"), C::ovalf},
    {"PAINT", "PAINT x y colorP colorE", N_("塗りつぶし"), C::paint},
    {"WAIT", N_("WAIT 時間"), N_("時間待ち"), C::wait},
    {"DIR", "DIR", N_("ファイル表示"), C::dir},
    {"HELP", N_("HELP コマンド名"), N_("コマンドヘルプ"), C::help},
    {"?", "?", N_("コマンド一覧"), C::list},
    {"QUIT", "QUIT", N_("終了"), C::quit},
    {"SYSTEM", "SYSTEM command", N_("子プロセス起動"), C::system},
    {"", "", "", C::none},  // the end row
};

// Walks both words in step and gives up at the first pair that differs after folding. Just the
// letters a to z fold, whatever the locale, so other bytes must be equal as they are.
bool same_word(const char* a, const char* b) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // The loop also stops when one word runs out, and the words match if both ended there. "LOAD"
    // against "LOADM" compares the terminator with "M" and fails, so a prefix is no match.
    return *a == *b;
}

}  // namespace

// rows has internal linkage, so other files reach the table through this pointer. The extern
// declaration in the header keeps the pointer itself from being internal, as a const object here
// would otherwise be.
const CommandEntry* const command_table = rows;

CommandCode find_command(const char* word) {
    // The end row is tested for, never compared: an empty word matches no row and falls through to
    // none.
    for (const CommandEntry* row = command_table; row->name[0] != '\0'; ++row)
        if (same_word(row->name, word)) return row->code;
    return CommandCode::none;
}
