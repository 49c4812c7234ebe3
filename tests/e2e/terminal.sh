#!/usr/bin/env bash
# A real terminal: tmux runs `nullmark .` on a large tmpfs and presses Escape
# in the middle of the fill. The abort comes after at most one more write; the
# screen shows the cut-short progress line, the abort message, the restore
# dots and the final free-space line; the pane title shows the percentage
# during the fill, and at the end the title the pane had before the run; the
# terminal's settings are the same after the run as before it. The same with Escape and Enter pressed
# together. And in an interactive shell, as a user runs it: a run started in
# the background completes there and leaves the terminal alone; `fg` of one,
# then Escape, aborts it; Ctrl+Z and `fg` leave echo off while it runs and
# Escape working.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# terminal_escape CODE KEYS... : the keys pressed as tmux names them (Escape
# alone, or with more; C-c), and the exit status the run must end with.
terminal_escape() {
  local code=$1
  shift
  local keys=("$@")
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
# Ctrl+C reaches this shell too, which must go on to note the run's status
# (a trap with a command is not handed on to the run, as '' would be).
trap 'true' INT
stty -a >'$T/stty.before'
printf '\033]0;mytitle\007'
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
  local title=''
  for _ in $(seq 3000); do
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
  for _ in $(seq 200); do
    [ "$(awk '{print $3}' "/proc/$pid/stat")" = T ] && break
    sleep 0.01
  done
  local before after now
  before=$(awk '/^wchar:/ {print $2}' "/proc/$pid/io")
  e2e_info "title during the fill: '$title'; $before bytes written when ${keys[*]} was pressed"
  tm send-keys -t e2e "${keys[@]}"
  kill -CONT "$pid"
  after=$before
  while now=$(awk '/^wchar:/ {print $2}' "/proc/$pid/io" 2>/dev/null) && [ -n "$now" ]; do
    after=$now
  done
  for _ in $(seq 300); do
    [ -e "$T/done" ] && break
    sleep 0.1
  done
  [ -e "$T/done" ] || e2e_fail "the run did not end within 30 seconds of Escape"

  local end_title
  end_title=$(tm display -p -t e2e '#{pane_title}')
  tm capture-pane -p -J -t e2e -S - -E - | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$T/screen"
  echo "screen:"; cat "$T/screen"
  [ "$(cat "$T/rc")" = "$code" ] || e2e_fail "exit status $(cat "$T/rc"), not $code"
  e2e_check_run "$T/screen" "$mnt/"
  [ "$(e2e_run_field aborted)" = 1 ] || e2e_fail "the screen shows no abort"
  local stopped=0
  [ "${keys[0]}" = C-c ] && stopped=1
  [ "$(e2e_run_field stopped)" = "$stopped" ] || e2e_fail "the abort line is not the one for ${keys[*]}"
  local files restored initial final
  files=$(e2e_run_field files)
  restored=$(e2e_run_field restored)
  initial=$(e2e_run_field initial)
  final=$(e2e_run_field final)
  [ "$restored" = "$files" ] || e2e_fail "$restored restore dots for $files work files"
  [ "$final" = "$initial" ] || e2e_fail "the final free space $final is not the initial $initial"

  # At most one more write after Escape: what it wrote since then is at most
  # one slice of the open work file and the few texts of the abort and restore.
  local slice
  slice=$(python3 "$E2E_HERE/output.py" writes "$T/screen" "$mnt/" | awk -v n="$files" '$1 == n {print $2}')
  e2e_info "after Escape: $((after - before)) bytes written; one slice is $slice bytes"
  [ $((after - before)) -le $((slice + 4096)) ] || e2e_fail "$((after - before)) bytes written after Escape: more than one write of $slice"

  [ "$end_title" = mytitle ] || e2e_fail "the pane title at the end is '$end_title', not the 'mytitle' it had before the run"
  diff "$T/stty.before" "$T/stty.after" >&2 || e2e_fail "the terminal's settings differ after the run (stty -a)"
  e2e_no_work_files "$mnt"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "the volume changed"
  e2e_note "${keys[*]} in work file $files after $(e2e_run_field dots) dot(s); $((after - before)) bytes written after it (one slice is $slice); exit status $code, free space back"
}

# ------------------------------------------------- in an interactive shell

# A tmux pane with an interactive bash in the scratch tmpfs $MNT, as a user's
# terminal is. Sets MNT, TTY (the pane's terminal) and RUN (the command that
# starts the program and leaves its process id in $T/pid).
shell_pane() {
  e2e_need_fs tmpfs
  e2e_need_tool tmux python3 stty
  e2e_need_linux_build
  MNT=$T/mnt SOCK=$T/tmux.sock MARKS=0
  # 3 GiB unless said: a fill of two work files, a few seconds, long enough
  # to type in.
  e2e_tmpfs "$MNT" "${1:-3G}"
  e2e_seed_files "$MNT"
  e2e_snapshot "$MNT" >"$T/volume.before"
  e2e_guard "$MNT" "$MNT"
  printf 'set -g escape-time 0\nset -g history-limit 10000\nset -g default-terminal screen\n' >"$T/tmux.conf"
  e2e_on_exit "tmux -S '$SOCK' kill-server"
  tmux -S "$SOCK" -f "$T/tmux.conf" new-session -d -s e2e -x 200 -y 60 \
    "cd '$MNT' && exec env -i HOME='$T' TERM=screen PATH='$PATH' PS1='$ ' bash --norc --noprofile -i" ||
    e2e_fail "tmux did not start"
  TTY=$(tmux -S "$SOCK" display -p -t e2e '#{pane_tty}')
  [ -c "$TTY" ] || e2e_fail "no terminal for the pane ('$TTY')"
  RUN="bash -c 'echo \$\$ >\"\$0\"; exec \"\$@\"' '$T/pid' '$NULLMARK' ."
  shell_do "stty -a >'$T/stty.before'"
  e2e_on_exit 'e2e_kill_program "$(cat "$T/pid" 2>/dev/null)"'
}

# Types a line into the shell.
shell_type() {
  tmux -S "$SOCK" send-keys -t e2e -l "$1" && tmux -S "$SOCK" send-keys -t e2e Enter
}

# Types a command line and waits until the shell has run it.
shell_do() {
  MARKS=$((MARKS + 1))
  local mark=$T/mark.$MARKS
  shell_type "$1; touch '$mark'"
  for _ in $(seq 600); do
    [ -e "$mark" ] && return 0
    sleep 0.05
  done
  e2e_fail "the shell did not get through: $1"
}

# Waits until the condition holds, for at most $1 tenths of a second.
wait_until() {
  local tenths=$1
  shift
  for _ in $(seq $((tenths * 10))); do
    "$@" && return 0
    sleep 0.01
  done
  return 1
}

filling() { grep -q 'Writing' "$T/log" 2>/dev/null; }
# The program's own settings: reads that never wait (readline waits for one byte).
taken() { stty -F "$TTY" -a | grep -q 'min = 0;'; }
running() { kill -0 "$(cat "$T/pid" 2>/dev/null)" 2>/dev/null; }
stopped() { [ "$(awk '{print $3}' "/proc/$(cat "$T/pid")/stat" 2>/dev/null)" = T ]; }

# What a run must have done, whatever happened to it on the way: its exit
# code 0, its output the whole fill (cut short by Escape when $1 is 1) and the
# restore, the volume as before and the terminal's settings as before it.
shell_run_checks() {
  local aborted=$1 code=$EXIT_DONE
  [ "$aborted" = 1 ] && code=$EXIT_STOPPED
  [ "$(cat "$T/rc" 2>/dev/null)" = "$code" ] || e2e_fail "exit code $(cat "$T/rc" 2>/dev/null), not $code"
  e2e_check_run "$T/log" "$MNT/"
  [ "$(e2e_run_field aborted)" = "$aborted" ] || e2e_fail "aborted is not $aborted in the output"
  diff "$T/stty.before" "$T/stty.after" >&2 || e2e_fail "the terminal's settings differ after the run (stty -a)"
  e2e_no_work_files "$MNT"
  e2e_snapshot "$MNT" | diff "$T/volume.before" - >&2 || e2e_fail "the volume changed"
}

# `nullmark . > log &`: it runs to the end in the background, Escape pressed
# meanwhile is the shell's, and the terminal is never touched.
terminal_background() {
  shell_pane
  local changed=0
  shell_type "$RUN >'$T/log' & wait \$!; echo \$? >'$T/rc'; stty -a >'$T/stty.after'; touch '$T/done'"
  wait_until 100 filling || e2e_fail "the run in the background wrote no work file: $(head -c 300 "$T/log")"
  tmux -S "$SOCK" send-keys -t e2e Escape
  while [ ! -e "$T/done" ] && running; do
    taken && changed=1
    sleep 0.01
  done
  wait_until 100 test -e "$T/done" || e2e_fail "the run in the background did not complete (stopped: $(stopped && echo yes || echo no))"
  [ "$changed" = 0 ] || e2e_fail "the run in the background changed the terminal's settings"
  shell_run_checks 0
}

# `nullmark . > log &`, then `fg`: the run takes the terminal's keys, and
# Escape aborts it.
terminal_fg() {
  shell_pane
  shell_type "$RUN >'$T/log' &"
  wait_until 100 filling || e2e_fail "the run in the background wrote no work file"
  taken && e2e_fail "the run in the background changed the terminal's settings"
  shell_type fg
  wait_until 50 taken || e2e_fail "after fg the run did not take the terminal"
  tmux -S "$SOCK" send-keys -t e2e Escape
  wait_until 300 eval '! running' || e2e_fail "the run did not end within 30 seconds of Escape"
  shell_do "echo \$? >'$T/rc'; stty -a >'$T/stty.after'"
  shell_run_checks 1
}

# Ctrl+Z during a run whose standard input is /dev/null, so that Ctrl+Z is the
# terminal's signal key; then `fg`. While stopped, the shell has its terminal
# as before; once continued, keys typed are not echoed into the progress line,
# and Escape aborts.
terminal_ctrl_z() {
  shell_pane
  shell_type "$RUN </dev/null >'$T/log'"
  wait_until 100 filling || e2e_fail "the run wrote no work file"
  wait_until 50 taken || e2e_fail "the run did not take the terminal"
  tmux -S "$SOCK" send-keys -t e2e C-z
  wait_until 50 stopped || e2e_fail "Ctrl+Z did not stop the run"
  shell_do "stty -a >'$T/stty.stopped'"
  diff "$T/stty.before" "$T/stty.stopped" >&2 || e2e_fail "while the run is stopped the terminal's settings differ (stty -a)"
  shell_type fg
  wait_until 50 taken || e2e_fail "after fg the run did not take the terminal again"
  stty -F "$TTY" -a | grep -q -- '-echo ' || e2e_fail "after fg echo is on"
  tmux -S "$SOCK" send-keys -t e2e -l xyz
  sleep 0.2
  running || e2e_fail "the run ended before Escape could be pressed"
  tmux -S "$SOCK" capture-pane -p -J -t e2e -S - -E - >"$T/screen"
  if grep -q xyz "$T/screen"; then cat "$T/screen"; e2e_fail "keys typed after fg are echoed on the screen"; fi
  tmux -S "$SOCK" send-keys -t e2e Escape
  wait_until 300 eval '! running' || e2e_fail "the run did not end within 30 seconds of Escape"
  shell_do "echo \$? >'$T/rc'; stty -a >'$T/stty.after'"
  shell_run_checks 1
}

# Ctrl+Z during a run whose standard input is the terminal, as a user starts
# it, with the terminal's signal keys on (Ctrl+Z is SIGTSTP) or, where
# SIGNAL_KEYS is off, with them off before the run (Ctrl+Z is a byte the
# run reads): either way the run stops as a job, the shell has its terminal
# as before while it is stopped, `fg` continues it with the keys its own,
# and Escape aborts it.
terminal_ctrl_z_input() {
  local signal_keys=$1
  shell_pane
  [ "$signal_keys" = off ] && shell_do "stty -isig; stty -a >'$T/stty.before'"
  shell_type "$RUN >'$T/log'"
  wait_until 100 filling || e2e_fail "the run wrote no work file"
  wait_until 50 taken || e2e_fail "the run did not take the terminal"
  tmux -S "$SOCK" send-keys -t e2e C-z
  wait_until 50 stopped || e2e_fail "Ctrl+Z did not stop the run"
  shell_do "stty -a >'$T/stty.stopped'"
  diff "$T/stty.before" "$T/stty.stopped" >&2 || e2e_fail "while the run is stopped the terminal's settings differ (stty -a)"
  shell_type fg
  wait_until 50 taken || e2e_fail "after fg the run did not take the terminal again"
  running || e2e_fail "the run ended before Escape could be pressed"
  tmux -S "$SOCK" send-keys -t e2e Escape
  wait_until 300 eval '! running' || e2e_fail "the run did not end within 30 seconds of Escape"
  shell_do "echo \$? >'$T/rc'; stty -a >'$T/stty.after'"
  shell_run_checks 1
  e2e_note "signal keys $signal_keys: Ctrl+Z stopped the run, fg continued it, Escape ended it with $EXIT_STOPPED"
}

# Ctrl+S during the fill of a small tmpfs, the progress lines going to the
# terminal: flow control is off while the run holds the terminal, so Ctrl+S
# is a key the run ignores, and the run goes on to its end instead of
# hanging with the volume full until Ctrl+Q.
terminal_ctrl_s() {
  shell_pane 1G
  shell_type "$RUN; echo \$? >'$T/rc'; stty -a >'$T/stty.after'; touch '$T/done'"
  local title='' i
  for i in $(seq 3000); do
    title=$(tmux -S "$SOCK" display -p -t e2e '#{pane_title}')
    [[ $title =~ ^Nullmark\ [0-9]+\.[0-9]%$ ]] && break
    [ -e "$T/done" ] && break
    sleep 0.01
  done
  [[ $title =~ ^Nullmark\ [0-9]+\.[0-9]%$ ]] || e2e_fail "the pane title during the fill was '$title', not 'Nullmark N.N%'"
  tmux -S "$SOCK" send-keys -t e2e C-s
  wait_until 600 test -e "$T/done" || e2e_fail "the run did not end within 60 seconds of Ctrl+S (stopped: $(stopped && echo yes || echo no))"
  tmux -S "$SOCK" capture-pane -p -J -t e2e -S - -E - >"$T/screen"
  [ "$(cat "$T/rc")" = "$EXIT_DONE" ] || { cat "$T/screen"; e2e_fail "exit code $(cat "$T/rc"), not $EXIT_DONE"; }
  grep -q '^ Free space ' "$T/screen" || e2e_fail "no final free-space line on the screen"
  diff "$T/stty.before" "$T/stty.after" >&2 || e2e_fail "the terminal's settings differ after the run (stty -a)"
  e2e_no_work_files "$MNT"
  e2e_snapshot "$MNT" | diff "$T/volume.before" - >&2 || e2e_fail "the volume changed"
  e2e_note "Ctrl+S in the fill at '$title': the run went on to its end, exit $EXIT_DONE"
}

# `nullmark . | less`, then q, 20 times, q pressed at once or a little later
# (before or after the run has ended): the pager takes the terminal, and the
# run leaves it alone, so the terminal is as the shell had it after every
# one (stty -a before and after).
terminal_pager() {
  e2e_need_tool less
  shell_pane 256M
  local i left=0
  for i in $(seq 20); do
    shell_type "$NULLMARK . | less; stty -a >'$T/stty.$i'; touch '$T/pager.$i'"
    sleep "0.$((i % 5 * 2))"
    tmux -S "$SOCK" send-keys -t e2e q
    wait_until 300 test -e "$T/pager.$i" || {
      tmux -S "$SOCK" send-keys -t e2e q
      wait_until 300 test -e "$T/pager.$i" || e2e_fail "run $i with less did not end"
    }
    diff -q "$T/stty.before" "$T/stty.$i" >/dev/null || left=$((left + 1))
  done
  for i in $(seq 20); do
    diff "$T/stty.before" "$T/stty.$i" >&2 || e2e_fail "after run $i of 20 with less the terminal's settings differ (stty -a); $left of 20 differ"
  done
  e2e_no_work_files "$MNT"
  e2e_snapshot "$MNT" | diff "$T/volume.before" - >&2 || e2e_fail "the volume changed"
  e2e_note "nullmark . | less, then q: the terminal as before after 20 of 20 runs"
}

# terminal_windows_ctrl_c INPUT : the Windows build under Wine in a tmux
# pane on a 3 GiB tmpfs as drive N:, Ctrl+C pressed during the fill, with
# standard input the console (INPUT console: Ctrl+C reaches the program as
# a key) or /dev/null (Ctrl+C is the console's control event). Either way
# the fill stops with the stop line, the restore deletes every work file,
# and the run ends with EXIT_STOPPED.
terminal_windows_ctrl_c() {
  local input=$1
  e2e_need_fs tmpfs
  e2e_need_tool tmux
  e2e_need_windows_build
  e2e_own_wine_prefix
  local mnt=$T/vol sock=$T/tmux.sock redirect=''
  [ "$input" = null ] && redirect='</dev/null'
  e2e_tmpfs "$mnt" 3G
  e2e_wine_map N "$mnt"
  e2e_guard "$mnt" "$mnt"
  {
    echo "export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all"
    echo "trap 'true' INT"
    echo "wine '$NULLMARK_EXE' N $redirect"
    echo "echo \$? >'$T/rc'"
    echo "touch '$T/done'"
    echo "exec sleep 600"
  } >"$T/pane.sh"
  printf 'set -g escape-time 0\nset -g history-limit 10000\nset -g default-terminal screen\n' >"$T/tmux.conf"
  e2e_on_exit "tmux -S '$sock' kill-server"
  tmux -S "$sock" -f "$T/tmux.conf" new-session -d -s e2e -x 200 -y 60 "bash '$T/pane.sh'" || e2e_fail "tmux did not start"
  local i
  for i in $(seq 600); do
    tmux -S "$sock" capture-pane -p -t e2e | grep -q '^Writing N:' && break
    [ -e "$T/done" ] && break
    sleep 0.05
  done
  [ -e "$T/done" ] && e2e_fail "the run ended before Ctrl+C could be pressed"
  tmux -S "$sock" send-keys -t e2e C-c
  for i in $(seq 300); do
    [ -e "$T/done" ] && break
    sleep 0.1
  done
  tmux -S "$sock" capture-pane -p -J -t e2e -S - -E - | grep -v '^$' >"$T/screen"
  cat "$T/screen"
  [ -e "$T/done" ] || e2e_fail "the run did not end within 30 seconds of Ctrl+C"
  [ "$(cat "$T/rc")" = "$EXIT_STOPPED" ] || e2e_fail "exit code $(cat "$T/rc"), not $EXIT_STOPPED"
  grep -qF 'Stop requested! Aborting, please be patient while free space is restored.' "$T/screen" ||
    e2e_fail "Ctrl+C did not stop the fill"
  grep -q '^ Free space ' "$T/screen" || e2e_fail "no final free-space line"
  e2e_no_work_files "$mnt"
  e2e_note "Windows build, standard input $input: Ctrl+C stopped the fill, exit $EXIT_STOPPED, no work file left"
}

# The bytes a refused run (no folder at the path) sends to its terminal, a
# pty of its own, in the environment given: where the environment names a
# terminal that keeps a stack of titles, the save comes before the first
# title and the restore after the last line; elsewhere neither is sent.
terminal_title_stack() {
  e2e_need_tool python3
  e2e_need_linux_build
  local row term tmux want got
  for row in "tmux-256color - yes" "screen /tmp/tmux-0/default,1,0 yes" "xterm-256color - no" "screen - no" "dumb - no"; do
    read -r term tmux want <<<"$row"
    got=$(python3 "$E2E_HERE/pty_run.py" "$term" "$tmux" "$NULLMARK" "$T/no-such")
    e2e_info "TERM=$term TMUX=$tmux: $got"
    case $want in
      yes) [[ $got == *'\x1b[22;0t\x1b]0;Nullmark \x07Not found: '*'\x1b[23;0t'\' ]] ||
        e2e_fail "TERM=$term TMUX=$tmux: the title is not saved before the first title and given back at the end" ;;
      no) [[ $got == *'\x1b]0;Nullmark \x07Not found: '* && $got != *'\x1b[2'[23]';0t'* ]] ||
        e2e_fail "TERM=$term TMUX=$tmux: a title stack sequence sent to a terminal not known to keep one" ;;
    esac
  done
}

e2e_init
e2e_test terminal/title-stack terminal_title_stack
e2e_test terminal/escape terminal_escape "$EXIT_STOPPED" Escape
e2e_test terminal/escape-enter terminal_escape "$EXIT_STOPPED" Escape Enter
e2e_test terminal/ctrl-c terminal_escape "$EXIT_BY_SIGINT" C-c
e2e_test terminal/background terminal_background
e2e_test terminal/fg terminal_fg
e2e_test terminal/ctrl-z terminal_ctrl_z
e2e_test terminal/ctrl-z-input terminal_ctrl_z_input on
e2e_test terminal/ctrl-z-input-no-isig terminal_ctrl_z_input off
e2e_test terminal/ctrl-s terminal_ctrl_s
e2e_test terminal/pager terminal_pager
e2e_test terminal/windows/ctrl-c terminal_windows_ctrl_c console
e2e_test terminal/windows/ctrl-c-input-null terminal_windows_ctrl_c null
