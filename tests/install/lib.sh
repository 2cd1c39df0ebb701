# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the install tests (POSIX sh). The caller sets `work`, its own folder.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The Exec path of a desktop entry whose Exec is one quoted argument: undoes the file's
# string escapes, then the argument's quoting.
exec_path() {
  sed -n 's/^Exec="\(.*\)"$/\1/p' "$1" | sed -e 's/\\\\/\\/g' -e 's/\\\(.\)/\1/g' -e 's/%%/%/g'
}

# Starts a program (offscreen) with the given working folder, waits until it has written its
# calibration file into `calDir`, closes it the way a session's end does (SIGTERM) and expects
# a clean exit.
start_and_close() {
  cwd=$1; calDir=$2; shift 2
  log="$work/run.log"
  (cd "$cwd" && exec "$@") >"$log" 2>&1 &
  pid=$!
  i=0
  while [ ! -s "$calDir/Velmor_3p10.cal" ]; do
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "$* ended before it was up"; }
    i=$((i + 1))
    [ "$i" -le 600 ] || { kill -KILL "$pid"; fail "$* did not write $calDir/Velmor_3p10.cal"; }
    sleep 0.1
  done
  kill -TERM "$pid"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$log" >&2; fail "$* exited with $rc when closed"; }
}
