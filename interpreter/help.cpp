#include "interpreter/help.h"

#include <cstring>
#include <string>

#include "formats/format_table.h"
#include "console/output.h"
#include "interpreter/commands.h"
#include "host/host_text.h"

namespace {

// A text of the command table as a help screen shows it: translated, in Shift_JIS.
std::string shown_text(const char* text) { return pc98::utf8_to_sjis(translated_text(text)); }

}  // namespace

void show_help(int mode) {
    fd_printf(1, SJIS("ZPX.EXE ver 1.7 コマンド一覧\n"));
    if (mode == 1) {
        fd_printf(1, SJIS("zpx ver %s  使い方: zpx [-オプション ...] [ファイル名 ...]\n"), ZPX_VERSION);
        fd_printf(1, SJIS("  _                           常駐パレットの作成\n"
                          "  !                           常駐パレットの解放\n"
                          "  P                           常駐パレットの表示\n"
                          "  S[x1,y1,x2,y2] filename     拡張子自動判別セーブ\n"
                          "  T[n]                        トーンのセット\n"
                          "  R[line]                     グラフィックスクロール\n"
                          "  C                           グラフィック消去\n"
                          "  ?/H                         この画面\n"
                          "     - もしくは / をつけて指定する\n"
                          "  filename                    拡張子自動判別ロード\n"));
    } else {
        for (int i = 0; command_table[i].name[0] != '\0'; ++i) {
            fd_printf(1, "%s\t\t", command_table[i].name);
            if (i % 5 == 4) fd_printf(1, "\n");
        }
    }
    fd_printf(1, SJIS("\n       大文字、小文字の区別はしない\n"));
}

int help_command(const char* argument) {
    const char* name = *argument ? argument : "HELP";
    for (const CommandEntry* row = command_table; row->name[0] != '\0'; ++row) {
        if (std::strcmp(row->name, name) != 0) continue;
        fd_printf(1, "%s : %s\n\t%s\n", name, shown_text(row->usage_text).c_str(),
                  shown_text(row->description_text).c_str());
        if (row->code == CommandCode::load) {
            fd_printf(echo_fd, SJIS("表示できるファイルの拡張子\n"));
            for (int i = 0; i < file_format_count; ++i)
                if (file_formats[i].searched) fd_printf(echo_fd, " %s", file_formats[i].extension);
            fd_printf(echo_fd, "\n");
        }
        return 0;
    }
    fd_printf(1, SJIS("コマンド %s が見つかりません\n"), shown_file_text(name).c_str());
    return -1;
}
