# bench/server.sh is sourced (". bench/server.sh"), never run: a helper of the download benchmarks.
# It gives them $top, $bin, a scratch folder $work removed on exit with the server started in it,
# start_server DATA and server_base.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${QX_BUILD_DIR:-$top/build}/bin
work=$(mktemp -d -t qxbench-XXXXXX)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the maker's server on DATA (in the background, killed by cleanup) and waits for its line.
start_server() {
  "$bin/maker-server" --data "$1" --listen 127.0.0.1:0 > "$work/listening" &
  server=$!
  for _ in $(seq 100); do [ -s "$work/listening" ] && break; sleep 0.1; done
}

# The base URL of the started server.
server_base() { sed -n 's/^listening //p' "$work/listening"; }
