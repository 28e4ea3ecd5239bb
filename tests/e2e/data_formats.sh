#!/usr/bin/env bash
# URL coding, Base64, the command-line parser, JSON and SQLite through qxdev on a machine made
# with qxmachine, checked against base64, sqlite3 and the expected texts.
set -euo pipefail
bin=$1
source "$(dirname "$0")/check.bash"
m=$work/m1

"$bin/qxmachine" init "$m" --acp 936 --oemcp 936
export QX_MACHINE=$m
q=$bin/qxdev

check url-utf8 "path/%E6%96%87%E4%BB%B6%20name.zip?x=1" "$("$q" url encode 'path/文件 name.zip?x=1')"
check url-plus "a%20b" "$("$q" url encode 'a%2Bb')"
check url-plain "x%2Fy%3Fa%3D1%26b%3D%2541" "$("$q" url encode --plain 'x/y?a=1&b=%41')"
check url-decode "%41%2f ~" "$("$q" url decode '%41%2f%20%7e')"

check b64-encode "aGVsbG8sIOS4rQD/" "$(printf 'hello, \xe4\xb8\xad\x00\xff' | "$q" base64 encode)"
head -c 100000 /dev/urandom > "$work/r.bin"
"$q" base64 encode < "$work/r.bin" | cmp - <(base64 -w0 "$work/r.bin")
base64 "$work/r.bin" | "$q" base64 decode | cmp - "$work/r.bin"
set +e
out=$(printf 'QUJD{' | "$q" base64 decode 2>&1); code=$?
set -e
check b64-error "Err:DecodeTable 索引越界,123,123" "$out"
check b64-error-exit "1" "$code"

check cmdline-parse '/inipath	"C:\Program Files\a.ini"	C:\Program Files\a.ini
/ppid	42	42
/verinfo	"1.0"	1.0' "$("$q" cmdline parse 'C:\QX.exe /PPID=42 /inipath="C:\Program Files\a.ini" /verinfo ="1.0"')"
check cmdline-build '/appfile="C:\a b\x.exe" /ppid="42" /verinfo="1.0"' \
  "$("$q" cmdline build /verinfo=1.0 '/appfile="C:\a b\x.exe"' /ppid=42)"

check json-compact '{"a":"中","b":[1,2],"c":{"y":null,"z":true}}' \
  "$(printf '{"b":[1,2],"a":"中","c":{"z":true,"y":null}}' | "$q" json compact)"
check json-pretty '{"a":"中","b":[1,2]}' "$(printf '{"b":[1,2],"a":"中"}' | "$q" json pretty | "$q" json compact)"
check json-data '{"B":"3","a":"1","b":"2","名":"值"}' "$("$q" json data b=2 a=1 B=3 名=值)"
check json-obj "好" "$("$q" json obj '{"code":200,"msg":"好"}' msg)"
set +e
out=$("$q" json obj '[1,2]' msg 2>&1); code=$?
set -e
check json-array "No Is ObjJson" "$out"
check json-array-exit "1" "$code"

demo='open: true
exec: 0
insert 1 alpha: step 0, changes 1
insert 2 beta: step 0, changes 1
replace 1 gamma: step 0, changes 1
update 9: step 0, changes 0
select: 2 rows
1|gamma
2|beta'
check sqlite-demo "$demo" "$("$q" sqlite demo 'C:\ProgramData\demo.db')"
check sqlite-again "$demo" "$("$q" sqlite demo 'C:\ProgramData\demo.db')"
check sqlite3 "1|gamma
2|beta" "$(sqlite3 "$m/drives/C/ProgramData/demo.db" 'SELECT id, name FROM tasks ORDER BY id')"

finish
