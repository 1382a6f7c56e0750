#!/usr/bin/env bash
# The program under a real X server: it starts, shows its window and ends cleanly when
# asked to close. Skips (77) where no X server can be started.
set -u
program="$1"
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || { echo "Xvfb or xwininfo missing"; exit 77; }
work=$(mktemp -d)
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$program" "$work/qparc"
mkdir -m 700 "$work/run"
printf '[Asso]\nAsso=0\n[Tip]\nTip=2\n' > "$work/qp.config.ini"

# The server picks a free display and writes its number only once it accepts clients; a
# fixed wait loses that race on a loaded machine. No reset when the last client leaves: the
# window probe below connects and leaves while the program may still be connecting.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 1 600); do
  [ -s "$work/display" ] && break
  kill -0 "$xpid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then echo "the X server did not start"; cat "$work/xvfb.log"; exit 77; fi
export DISPLAY=":$(tr -d '\n' < "$work/display")"

XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb "$work/qparc" 2>"$work/stderr" &
pid=$!
shown=0
for _ in $(seq 1 600); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Quillpack"'; then shown=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
rc=$?
if [ "$shown" -ne 1 ]; then echo "the window never appeared (exit status $rc)"; cat "$work/stderr"; exit 1; fi
if [ "$rc" -ne 0 ]; then echo "exit status $rc"; cat "$work/stderr"; exit 1; fi
grep -q '^MainWidth=' "$work/qp.config.ini" || { echo "no settings written at close"; exit 1; }
echo "window shown and closed cleanly"
