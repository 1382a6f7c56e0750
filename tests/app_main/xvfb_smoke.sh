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
# The window exists, unmapped, while it is being made; a termination request then ends the
# start-up without a window to close. Only a window on show counts.
shown_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quillpack".*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
shown=0
for _ in $(seq 1 600); do
  if shown_window; then shown=1; break; fi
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

# A termination request while a question of the start is open (a zip cut before its central
# directory asks whether to read it anyway): the program ends with 0, leaving no temporary folder.
python3 - "$work/cut.zip" <<'PY'
import sys, zipfile, io
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as z:
    for i in range(3): z.writestr('f%d.txt' % i, 'x' * 10)
d = b.getvalue()
open(sys.argv[1], 'wb').write(d[:d.find(b'PK\x01\x02')])
PY
printf '[Asso]\nAsso=0\n[Tip]\nTip=0\n' > "$work/qp.config.ini"
mkdir -m 700 "$work/tmp"
TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb "$work/qparc" "$work/cut.zip" 2>"$work/stderr" &
pid=$!
asked=0
for _ in $(seq 1 600); do
  for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quillpack".*/\1/p'); do
    xprop -id "$id" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id' &&
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && asked=1
  done
  [ "$asked" -eq 1 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
# A crashed program waits for its report to be read: bounded, so that a crash fails here.
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "still running a minute after the termination request (crashed or hung)"; cat "$work/stderr"; exit 1
fi
wait "$pid"
rc=$?
if [ "$asked" -ne 1 ]; then echo "the question never appeared (exit status $rc)"; cat "$work/stderr"; exit 1; fi
if [ "$rc" -ne 0 ]; then echo "ended with status $rc while its question was open"; cat "$work/stderr"; exit 1; fi
if [ -n "$(ls -A "$work/tmp")" ]; then echo "left in the temporary folder: $(ls -A "$work/tmp")"; exit 1; fi
echo "ended cleanly while its question was open"

# Under a window manager the window opens where it stood when it closed: the frame, title bar
# included, not the inside, at the saved place (otherwise each start puts it a title bar higher).
command -v openbox >/dev/null || { echo "openbox missing: the frame's place is not checked"; exit 0; }
openbox >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
printf '[Asso]\nAsso=0\n[Tip]\nTip=2\n[Position]\nMainTop=300\nMainLeft=200\nMainWidth=830\nMainHeight=500\n' \
  > "$work/qp.config.ini"
XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb "$work/qparc" 2>"$work/stderr" &
pid=$!
# The frame's top-left: the inside's place less its offset in the frame.
frame=""
for _ in $(seq 1 300); do
  info=$(xwininfo -name Quillpack 2>/dev/null)
  if grep -q 'Map State: IsViewable' <<<"$info"; then
    ax=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info"); ay=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    rx=$(sed -n 's/.*Relative upper-left X: *//p' <<<"$info"); ry=$(sed -n 's/.*Relative upper-left Y: *//p' <<<"$info")
    frame="$((ax - rx)),$((ay - ry))"
    [ "$frame" = "200,300" ] && break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
if [ "$frame" != "200,300" ]; then echo "the frame stands at ${frame:-nowhere}, not at 200,300"; exit 1; fi
grep -q '^MainTop=300$' "$work/qp.config.ini" || { echo "the place saved moved: $(grep MainTop "$work/qp.config.ini")"; exit 1; }
echo "the frame opened and stayed where it stood"
