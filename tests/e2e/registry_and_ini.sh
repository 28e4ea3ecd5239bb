#!/usr/bin/env bash
# The registry and ini walk-through: values set and read by separate qxdev processes, exported by
# qxmachine, refused without elevation; an ini file in UTF-16LE on the machine's C: drive.
set -euo pipefail
bin=$1
source "$(dirname "$0")/check.bash"
m=$work/m1
run() {  # run ARGS...: stdout, then stderr, then the exit code
  local out err code
  set +e
  out=$("$@" 2>"$work/err"); code=$?
  set -e
  err=$(cat "$work/err")
  printf '%s|%s|%s' "$out" "$err" "$code"
}

export QX_MACHINE=$m
key='HKEY_LOCAL_MACHINE\SOFTWARE\QXReNewSystem'
"$bin/qxmachine" init "$m"
"$bin/qxmachine" init "$m"
check set-dword "||0" "$(run "$bin/qxdev" reg set "$key" EnablePePlus REG_DWORD 1)"
check get-dword "REG_DWORD 1||0" "$(run "$bin/qxdev" reg get "$key" EnablePePlus)"
check set-sz "||0" "$(run "$bin/qxdev" reg set "$key" Note REG_SZ '重装 "x"')"
check export 'Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\QXReNewSystem]
"EnablePePlus"=dword:00000001
"Note"="重装 \"x\""' "$("$bin/qxmachine" reg export "$m" "$key" | tr -d '\r')"
check ends-blank "0d0a0d0a" "$("$bin/qxmachine" reg export "$m" "$key" | tail -c 4 | xxd -p)"
check crlf "2" "$("$bin/qxmachine" reg export "$m" "$key" | head -2 | grep -c $'\r$')"
check build "REG_SZ 19045||0" \
  "$(run "$bin/qxdev" reg get 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion' CurrentBuild)"
"$bin/qxmachine" set "$m" windows.build 22631
check new-build "REG_SZ 22631||0" \
  "$(run "$bin/qxdev" reg get 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion' CurrentBuild)"
check del-value "||0" "$(run "$bin/qxdev" reg del "$key" Note)"
check get-deleted "|value not found|1" "$(run "$bin/qxdev" reg get "$key" Note)"
check del-root "|RegDeleteKeyByPath failed|1" "$(run "$bin/qxdev" reg del 'HKEY_LOCAL_MACHINE')"
"$bin/qxmachine" set "$m" user.elevated false
check not-elevated "|failed to open key! error_code: 5|1" "$(run "$bin/qxdev" reg set "$key" X REG_DWORD 2)"
"$bin/qxmachine" set "$m" user.elevated true
check del-key "||0" "$(run "$bin/qxdev" reg del "$key")"
check get-gone "|failed to open key! error_code: 2|1" "$(run "$bin/qxdev" reg get "$key" EnablePePlus)"
check integrity "ok" "$(sqlite3 "$m/registry.db" 'PRAGMA integrity_check')"

ini='C:\ProgramData\QXReNewSystem\appset.ini'
check ini-set "||0" "$(run "$bin/qxdev" ini set "$ini" OnlineRenew last_selected_image 'Win10 专业版')"
check ini-get "Win10 专业版||0" "$(run "$bin/qxdev" ini get "$ini" OnlineRenew last_selected_image)"
host=$m/drives/C/ProgramData/QXReNewSystem/appset.ini
check ini-bom "fffe" "$(head -c 2 "$host" | xxd -p)"
check ini-text "[OnlineRenew]
last_selected_image=Win10 专业版" "$(tail -c +3 "$host" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r')"

finish
