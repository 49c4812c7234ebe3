# shellcheck shell=bash
# Loop devices of our own, for the suite, the benchmark and the demo (sourced
# by each). Linux keeps a discard turned off with the device after its detach
# and gives no way back, so a discard is turned off only here, on a device
# just made for the caller, which removes it again once done (own_loop_remove).
OWN_LOOP_CONTROL=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/loop_control.py

# own_loop_add FIRST on|off : prints the number of a new loop device (FIRST or
# higher; losetup --find hands those out only once every device below is
# bound), its discard as asked. A device made whose discard could not be
# turned off is removed again, and the call fails. Until the caller binds it,
# another program's losetup --find may still take it: a caller whose losetup
# fails finds the device bound to another's file, and leaves it to them.
own_loop_add() {
  local first=$1 discard=$2 n queue
  n=$(python3 "$OWN_LOOP_CONTROL" add "$first") || return 1
  queue=/sys/block/loop$n/queue/discard_max_bytes
  for _ in $(seq 50); do
    [ -b "/dev/loop$n" ] && [ -e "$queue" ] && break
    sleep 0.1
  done
  if [ "$discard" != on ]; then
    if ! { echo 0 >"$queue" && [ "$(cat "$queue")" = 0 ]; }; then
      python3 "$OWN_LOOP_CONTROL" remove "$n"
      return 1
    fi
  fi
  echo "$n"
}

# own_loop_remove NUMBER : removes a device own_loop_add made, once detached.
own_loop_remove() { python3 "$OWN_LOOP_CONTROL" remove "$1"; }
