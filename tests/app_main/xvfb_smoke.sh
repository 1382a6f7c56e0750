#!/usr/bin/env bash
# The program under a real X server: it starts, shows its window and ends cleanly when
# asked to close. Skips (77) where no X server can be started.
set -u
program="$1"
command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null || { echo "xvfb-run or xwininfo missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/qparc"
mkdir -m 700 "$work/run"
printf '[Asso]\nAsso=0\n[Tip]\nTip=2\n' > "$work/qp.config.ini"
cat > "$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -u
work="$1"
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
if [ "$shown" -ne 1 ]; then echo "the window never appeared"; cat "$work/stderr"; exit 1; fi
if [ "$rc" -ne 0 ]; then echo "exit status $rc"; cat "$work/stderr"; exit 1; fi
grep -q '^MainWidth=' "$work/qp.config.ini" || { echo "no settings written at close"; exit 1; }
echo "window shown and closed cleanly"
INNER
chmod +x "$work/inner.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/inner.sh" "$work"
