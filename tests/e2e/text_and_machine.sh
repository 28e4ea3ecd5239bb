#!/usr/bin/env bash
# A machine made and edited with qxmachine; text conversion, byte sizes, time stamps and
# formatting through qxdev on it.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
m=$work/m1
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fail=1
  fi
}

"$bin/qxmachine" init "$m" --acp 936 --oemcp 936
"$bin/qxmachine" show "$m" | cmp - "$m/machine.json"
check codepages "{'acp': 936, 'oemcp': 936} ['C', 'D']" \
  "$("$bin/qxmachine" show "$m" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(d["codepages"], sorted(d["drives"]))')"

export QX_MACHINE=$m
check encode936 "D6 D0 CE C4 61 62 63" "$("$bin/qxdev" text encode 936 '中文abc')"
check decode936 "中文" "$("$bin/qxdev" text decode 936 D6D0CEC4)"
check encode65001 "E4 B8 AD E6 96 87 61 62 63" "$("$bin/qxdev" text encode 65001 '中文abc')"
check encode1252 "E9 3F" "$("$bin/qxdev" text encode 1252 'é中')"
set +e
out=$("$bin/qxdev" text encode 12345 abc 2>"$work/err"); code=$?
set -e
check bad-page-exit "1" "$code"
check bad-page-out "" "$out"
check bad-page-err "Err:WideByte2Acsi,无法获取转换大小,87" "$(cat "$work/err")"
check bytesize "4.66GB" "$("$bin/qxdev" text bytesize 5000000000)"

"$bin/qxmachine" set "$m" timezone Asia/Shanghai
"$bin/qxmachine" set "$m" clock.mode manual
"$bin/qxmachine" set "$m" clock.now 2024-03-04T23:08:09.010Z
check stamp "20240305#07-08-09.010
20240305#07-08-09" "$("$bin/qxdev" text stamp)"
"$bin/qxmachine" set "$m" clock null
stamp=$("$bin/qxdev" text stamp | sed -n 1p)  # sed reads on: no SIGPIPE under pipefail
[[ "$stamp" =~ ^[0-9]{8}#[0-9]{2}-[0-9]{2}-[0-9]{2}\.[0-9]{3}$ ]] || { echo "FAIL real stamp: $stamp"; fail=1; }
[ "${stamp:0:4}" != "2024" ] || { echo "FAIL real clock still manual: $stamp"; fail=1; }

check format1 "Err:Acsi2WideByte,无法获取转换大小,87" \
  "$("$bin/qxdev" text format 'Err:%s,无法获取转换大小,%d' s:Acsi2WideByte i:87)"
check format2 "-9000000000|abc|0000BEEF" "$("$bin/qxdev" text format '%I64d|%S|%08X' I64:-9000000000 S:abc u:48879)"

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
