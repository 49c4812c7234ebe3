#!/usr/bin/env bash
# A real terminal: tmux runs `nullmark .` on a large tmpfs and presses Escape
# in the middle of the fill. The abort comes after at most one more write; the
# screen shows the cut-short progress line, the abort message, the restore
# dots and the final free-space line; the pane title shows the percentage
# during the fill and "Nullmark " at the end; the terminal's settings are the
# same after the run as before it.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

terminal_escape() {
  e2e_need_fs tmpfs
  e2e_need_tool tmux python3
  e2e_need_linux_build
  local mnt=$T/mnt sock=$T/tmux.sock
  # 3 GiB: a first work file of 2 GiB in 40 writes, long enough to press a key in.
  e2e_tmpfs "$mnt" 3G
  e2e_seed_files "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  tm() { tmux -S "$sock" "$@"; }

  cat >"$T/pane.sh" <<EOF
cd '$mnt' || exit 1
stty -a >'$T/stty.before'
bash -c 'echo \$\$ >"\$0"; exec "\$@"' '$T/pid' '$NULLMARK' .
echo \$? >'$T/rc'
stty -a >'$T/stty.after'
touch '$T/done'
exec sleep 600
EOF
  # No delay for a lone Escape, and room for the whole run on the screen.
  printf 'set -g escape-time 0\nset -g history-limit 10000\nset -g default-terminal screen\n' >"$T/tmux.conf"
  e2e_guard "$mnt" "$mnt"
  e2e_on_exit "tmux -S '$sock' kill-server"
  tm -f "$T/tmux.conf" new-session -d -s e2e -x 200 -y 60 "bash '$T/pane.sh'" || e2e_fail "tmux did not start"

  # Wait for the fill: a title with the percentage.
  local title='' i
  for i in $(seq 3000); do
    title=$(tm display -p -t e2e '#{pane_title}')
    [[ $title =~ ^Nullmark\ [0-9]+\.[0-9]%$ ]] && break
    [ -e "$T/done" ] && break
    sleep 0.01
  done
  [[ $title =~ ^Nullmark\ [0-9]+\.[0-9]%$ ]] || e2e_fail "the pane title during the fill was '$title', not 'Nullmark N.N%'"
  local pid
  pid=$(cat "$T/pid")
  e2e_on_exit "e2e_kill_program $pid"

  # Hold the run still, note what it has written, press Escape, let it go.
  kill -STOP "$pid" || e2e_fail "the run ended before Escape could be pressed"
  for i in $(seq 200); do
    [ "$(awk '{print $3}' "/proc/$pid/stat")" = T ] && break
    sleep 0.01
  done
  local before after now
  before=$(awk '/^wchar:/ {print $2}' "/proc/$pid/io")
  e2e_info "title during the fill: '$title'; $before bytes written when Escape was pressed"
  tm send-keys -t e2e Escape
  kill -CONT "$pid"
  after=$before
  while now=$(awk '/^wchar:/ {print $2}' "/proc/$pid/io" 2>/dev/null) && [ -n "$now" ]; do
    after=$now
  done
  for i in $(seq 300); do
    [ -e "$T/done" ] && break
    sleep 0.1
  done
  [ -e "$T/done" ] || e2e_fail "the run did not end within 30 seconds of Escape"

  local end_title
  end_title=$(tm display -p -t e2e '#{pane_title}')
  tm capture-pane -p -J -t e2e -S - -E - | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$T/screen"
  echo "screen:"; cat "$T/screen"
  # The screen's lines, as the output they show, for the output check.
  sed 's/$/\r/' "$T/screen" >"$T/screen.crlf"
  [ "$(cat "$T/rc")" = 0 ] || e2e_fail "exit code $(cat "$T/rc"), not 0"
  python3 "$E2E_HERE/output.py" run "$T/screen.crlf" 'C:\' >"$T/summary" || e2e_fail "screen: $(tail -n 1 "$T/summary")"
  cat "$T/summary"
  grep -q ' aborted=1 ' "$T/summary" || e2e_fail "the screen shows no abort"
  local files restored initial final
  files=$(sed -n 's/.*files=\([0-9]*\).*/\1/p' "$T/summary")
  restored=$(sed -n 's/.*restored=\([0-9]*\).*/\1/p' "$T/summary")
  initial=$(sed -n 's/.*initial=\([0-9]*\).*/\1/p' "$T/summary")
  final=$(sed -n 's/.*final=\([0-9]*\).*/\1/p' "$T/summary")
  [ "$restored" = "$files" ] || e2e_fail "$restored restore dots for $files work files"
  [ "$final" = "$initial" ] || e2e_fail "the final free space $final is not the initial $initial"

  # At most one more write after Escape: what it wrote since then is at most
  # one slice of the open work file and the few texts of the abort and restore.
  local slice
  slice=$(python3 "$E2E_HERE/output.py" writes "$T/screen.crlf" 'C:\' | awk -v n="$files" '$1 == n {print $2}')
  e2e_info "after Escape: $((after - before)) bytes written; one slice is $slice bytes"
  [ $((after - before)) -le $((slice + 4096)) ] || e2e_fail "$((after - before)) bytes written after Escape: more than one write of $slice"

  [ "$end_title" = "Nullmark " ] || e2e_fail "the pane title at the end is '$end_title', not 'Nullmark '"
  diff "$T/stty.before" "$T/stty.after" >&2 || e2e_fail "the terminal's settings differ after the run (stty -a)"
  [ -z "$(e2e_work_files "$mnt")" ] || e2e_fail "work files are left"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "the volume changed"
  e2e_note "Escape in work file $files after $(grep -o 'dots=[0-9]*' "$T/summary" | cut -d= -f2) dot(s); $((after - before)) bytes written after it (one slice is $slice)"
}

e2e_init
e2e_test terminal/escape terminal_escape
