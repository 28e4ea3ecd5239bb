#!/usr/bin/env bash
# usage: bench/dialogs.sh [RUNS]   (QX_BUILD_DIR=DIR: that tree; QX_BENCH_SERVER_DATA=DIR: server data
#                                  made before by maker-server/make-data.sh, else made here)
# The program's dialogs on Xvfb, from the line each one's opening writes to the log to its first
# frame in QX_FRAME_LOG (the goal: 100 ms), driven as a user does it: the USB page's 清空U盘 and 确定
# (the preparation dialog, whose worker writes "===BEGIN=== 进入格式化弹窗", then the 格式化成功 tip,
# timed from the preparation's "===END===" line, which its closing writes), then 启动菜单管理 (the boot
# menu manager, "===BEGIN=== U盘重装 启动菜单管理弹窗"). On a bare display and under openbox + picom,
# with the machine idle and beside 8 busy processes; RUNS runs of each (default 5): the median and
# the largest, in milliseconds (a frame before its line is negative).
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
runs=${1:-5}
work=$(mktemp -d -t qxdialogs-XXXXXX)
pids=() busy=() display=()
# Ends the busy processes, or the display's programs, last started first.
stop_list() {
  local -n list=$1
  for ((i = ${#list[@]} - 1; i >= 0; i--)); do kill "${list[i]}" 2>/dev/null && wait "${list[i]}" 2>/dev/null || true; done
  list=()
}
stop() {
  stop_list busy
  stop_list display
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT

data=${QX_BENCH_SERVER_DATA:-}
if [ -z "$data" ]; then
  data=$work/data
  QX_BUILD_DIR=$build "$top/maker-server/make-data.sh" "$data" >/dev/null
  sed -i 's/"LatestVersion":"351"/"LatestVersion":"350"/' "$data/config.json"
fi
"$build/bin/maker-server" --data "$data" --listen 127.0.0.1:0 --http 127.0.0.1:0 >"$work/server" &
pids+=($!)
for _ in $(seq 100); do grep -q '^http ' "$work/server" 2>/dev/null && break; sleep 0.1; done
machine=$work/machine
"$build/bin/qxmachine" init "$machine" >/dev/null
"$build/bin/qxmachine" install "$machine" --server "$(sed -n 's/^listening //p' "$work/server")" \
  --server-data "$data" --probe "$(sed -n 's/^http //p' "$work/server")" --program >/dev/null
"$build/bin/qxmachine" disk add "$machine" --size 16G --removable --bus usb --usb 3.0 >/dev/null
export QX_MACHINE=$machine QX_BACKEND=x11
log="$machine/drives/C/Program Files/QXReNewSystem/bin/logs/QXLog.log"
mkdir -p "$(dirname "$log")"

cat >"$work/steps" <<'EOF'
in-modal LAYOUT:XML_DLG_WELCOME
wait-shown 青岫一键系统重装 10000
click btn_confirm
end
click btn_navigation_udisk_renew
wait-items cbx_select_udisk 30000
wait-widget btn_udisk_clean 30000
click btn_udisk_clean
in-modal LAYOUT:XML_DLG_CUSTOM_TEXT
wait-shown 提示 10000
click btn_confirm
end
in-modal LAYOUT:XML_FORMAT_TIP
end
in-modal LAYOUT:XML_DLG_CUSTOM_TEXT
wait-shown 提示 10000
click btn_confirm
end
wait-widget btn_bcdedit 30000
click btn_bcdedit
in-modal LAYOUT:XML_DLG_BCD_MENU
wait-shown 启动菜单管理 10000
click btn_close
end
click btn_close
EOF

# One run of the program on the display: "PREPARATION TIP BOOTMENU" in milliseconds.
run() {
  rm -f "$work/frames" "$machine/out/driver.log"
  : >"$log"
  "$build/bin/qx-desktop" >"$work/desktop" 2>&1 &
  display+=($!)
  for _ in $(seq 100); do grep -q 'desktop ready' "$work/desktop" 2>/dev/null && break; sleep 0.1; done
  local offset
  offset=$(python3 -c 'import time; print(time.time_ns() - time.monotonic_ns())')
  QX_FRAME_LOG=$work/frames QX_DRIVER=$work/steps timeout 300 "$build/bin/QXReNewSystem.exe" >/dev/null 2>&1 || true
  kill "${display[-1]}" 2>/dev/null && wait "${display[-1]}" 2>/dev/null || true
  unset 'display[-1]'
  python3 - "$work/frames" "$log" "$offset" <<'EOF'
import datetime, re, sys
frames, log, offset = sys.argv[1], sys.argv[2], int(sys.argv[3])
# The program's own windows, in the order of their first frames: (monotonic ns, title).
shown = []
for line in open(frames, encoding='utf-8'):
    ns, cls, title = (line.rstrip('\n').split(' ', 2) + [''])[:3]
    if cls == 'MainClsQXSysReNew': shown.append((int(ns), title))
lines = {}
for line in open(log, encoding='utf-8', errors='replace'):
    m = re.match(r'\[(\d+-\d+-\d+ \d+:\d+:\d+\.\d+)\].*?(进入格式化弹窗|格式化弹窗结束|启动菜单管理弹窗 开始)', line)
    if m and m.group(2) not in lines:
        wall = datetime.datetime.strptime(m.group(1), '%Y-%m-%d %H:%M:%S.%f').timestamp()
        lines[m.group(2)] = int(round(wall * 1e9)) - offset
def after(at, title, nth=1):
    for ns, t in shown:
        if t == title and (at is None or ns >= at):
            nth -= 1
            if nth == 0: return ns
    return None
def ms(frame, line):
    return 'nan' if frame is None or line is None else '%.1f' % ((frame - line) / 1e6)
# The preparation's title is the main window's: its frame is the second one of that title.
begin, end, menu = lines.get('进入格式化弹窗'), lines.get('格式化弹窗结束'), lines.get('启动菜单管理弹窗 开始')
print(ms(after(None, '栖云重装助手', 2), begin), ms(after(end, '提示') if end else None, end),
      ms(after(None, '启动菜单管理'), menu))
EOF
}

# Median and largest of one column of the runs.
summary() {
  python3 - "$1" "$2" <<'EOF'
import math, sys
values = [float(l.split()[int(sys.argv[2])]) for l in open(sys.argv[1])]
ok = sorted(v for v in values if not math.isnan(v))
print('%.0f/%.0f' % (ok[len(ok) // 2], ok[-1]) + (' (%d lost)' % (len(values) - len(ok)) if len(ok) < len(values) else '')
      if ok else 'none')
EOF
}

setting() {
  local name=$1 managed=$2 load=$3
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
  display+=($!)
  until [ -s "$work/display" ]; do sleep 0.05; done
  export DISPLAY=:$(cat "$work/display")
  rm -f "$work/display"
  if [ "$managed" = 1 ]; then
    openbox >/dev/null 2>&1 &
    display+=($!)
    picom --backend xrender >/dev/null 2>&1 &
    display+=($!)
    sleep 1
  fi
  for _ in $(seq "$load"); do
    sh -c 'while :; do :; done' &
    busy+=($!)
  done
  : >"$work/runs"
  for _ in $(seq "$runs"); do run >>"$work/runs"; done
  stop_list busy
  stop_list display
  echo "$name: preparation $(summary "$work/runs" 0) ms, 格式化成功 tip $(summary "$work/runs" 1) ms," \
    "boot menu manager $(summary "$work/runs" 2) ms (median/largest of $runs)"
}

setting "bare, idle" 0 0
setting "bare, 8 busy" 0 8
setting "openbox + picom, idle" 1 0
setting "openbox + picom, 8 busy" 1 8
