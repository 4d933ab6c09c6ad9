#!/usr/bin/env bash
# Draws the launcher's skin bitmaps into res/skin/ with ImageMagick (Debian's
# imagemagick and fonts-wqy-microhei). The BMP files are committed, so a build does
# not need this script; run it again after changing the artwork.
# Magenta RGB(255,128,255) is the colour key: see-through in the windows. Shapes on
# it are drawn without antialiasing so that no blended pixels fringe their edges.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=res/skin
mkdir -p "$OUT"
FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
KEY='rgb(255,128,255)'
GOLD='#d9b45a'
bmp() { convert "$@" -alpha off -type TrueColor -define bmp:format=bmp3 "BMP3:$OUT/$NAME.bmp"; }

# 136: the login window, 1024 by 651. A crest on the left and the login panel; the
# page covers (328,187)-(931,531) once it loads, the problem message sits on the inset.
NAME=login_background bmp -size 1024x651 "xc:$KEY" +antialias \
  -fill '#0b1324' -draw "roundrectangle 290,138 972,574 20,20" \
  -fill "$GOLD" -draw "circle 190,330 190,168" \
  -fill '#101a33' -draw "circle 190,330 190,176" \
  -fill '#0b1324' -draw "rectangle 290,150 350,560" \
  -antialias \
  -fill none -stroke "$GOLD" -strokewidth 2 -draw "roundrectangle 292,140 970,572 18,18" \
  -stroke '#2c3d66' -strokewidth 1 -draw "rectangle 326,185 933,533" \
  -stroke none -fill '#16233f' -draw "rectangle 327,186 932,532" \
  -fill "$GOLD" -draw "circle 190,300 190,228" -fill '#101a33' -draw "circle 190,300 190,244" \
  -fill "$GOLD" -draw "polygon 222,326 236,316 280,372 266,382" \
  -font "$FONT" -fill "$GOLD" -pointsize 26 -gravity center -annotate -322+106 'QuoviOrvane' \
  -fill '#9fb0d0' -pointsize 15 -annotate -322+136 '奇境之门 · 启程' \
  -gravity northwest -fill "$GOLD" -pointsize 20 -annotate +330+150 'QuoviOrvane 登录' \
  -fill '#6f7fa3' -pointsize 12 -annotate +330+542 '© Quovi  健康游戏忠告：抵制不良游戏，拒绝盗版游戏。'

# 134 and 135: the login window's close and minimise buttons, 19 by 19.
NAME=login_close bmp -size 19x19 "xc:$KEY" +antialias -fill '#b8433a' -draw "circle 9,9 9,1" \
  -stroke white -strokewidth 2 -draw "line 6,6 12,12" -draw "line 12,6 6,12"
NAME=login_minimize bmp -size 19x19 "xc:$KEY" +antialias -fill '#3d5488' -draw "circle 9,9 9,1" \
  -fill white -draw "rectangle 5,9 13,10"

# 148: the game window's title bar, 10 by 38, stretched across the window.
NAME=game_titlebar bmp -size 10x37 gradient:'#243252'-'#0d1322' -gravity south -background "$GOLD" -splice 0x1

# 140: the logo, 33 by 33, drawn into 26 by 30.
NAME=game_logo bmp -size 33x33 "xc:$KEY" +antialias -fill "$GOLD" -draw "circle 16,15 16,2" \
  -fill '#101a33' -draw "circle 16,15 16,6" -fill "$GOLD" -draw "polygon 19,19 22,17 30,28 27,30"

# The title-bar buttons: a rounded face on the key colour.
button() {  # name width fill label pointsize
  NAME=$1 bmp -size "$2x24" "xc:$KEY" +antialias -fill "$3" -draw "roundrectangle 0,0 $(($2 - 1)),23 4,4" \
    -antialias -font "$FONT" -fill white -pointsize "$5" -gravity center -annotate +0+0 "$4"
}
button game_close 28 '#b8433a' '✕' 13
button game_minimize 26 '#34466f' '—' 12
button game_maximize 27 '#34466f' '□' 14
button game_menu 55 '#34466f' '菜单' 13
button game_forum 55 '#2b6a8f' '论坛' 13
button game_official 55 '#2b6a8f' '官网' 13
button game_pay 55 '#c0882c' '充值' 13
button game_service 55 '#2b6a8f' '客服' 13

# 152: the upgrade's progress window, 420 by 200: the login panel's colours and frame.
# The version, the bar, the percent and the button are drawn over it by the window.
NAME=progress_background bmp -size 420x200 "xc:$KEY" +antialias \
  -fill '#0b1324' -draw "roundrectangle 0,0 419,199 14,14" \
  -antialias \
  -fill none -stroke "$GOLD" -strokewidth 2 -draw "roundrectangle 2,2 417,197 12,12" \
  -stroke '#2c3d66' -strokewidth 1 -draw "line 20,44 400,44" \
  -stroke none -font "$FONT" -fill "$GOLD" -pointsize 17 -gravity northwest -annotate +22+14 'QuoviOrvane 升级'

# 153 and 154: its button, "cancel" while downloading, "back to login" after a failure.
progress_button() {  # name label
  NAME=$1 bmp -size 100x28 "xc:#0b1324" +antialias -fill '#34466f' -draw "roundrectangle 0,0 99,27 5,5" \
    -antialias -fill none -stroke "$GOLD" -strokewidth 1 -draw "roundrectangle 0,0 99,27 5,5" \
    -stroke none -font "$FONT" -fill white -pointsize 14 -gravity center -annotate +0+0 "$2"
}
progress_button progress_cancel '取消'
progress_button progress_back '返回登录'

identify -format '%f %wx%h\n' "$OUT"/*.bmp
