#!/usr/bin/env bash
# The suite's own rules, each shown to hold on a small suite of its own made
# here: a kernel module that is not loaded is loaded, or its tests fail where
# no test may be skipped; a skip is a failure there (E2E_STRICT=1, which CI
# keeps on); a script that dies loses none of its expected tests, and a test
# outside the expected list fails; a failure inside a command substitution
# ends the test as failed.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# policy_inner SCRIPT-BODY : writes $T/inner.sh, a script of the suite that
# sources lib.sh and runs the tests BODY names.
policy_inner() {
  {
    echo 'set -uo pipefail'
    echo "source '$E2E_HERE/lib.sh'"
    echo 'e2e_init'
    cat
  } >"$T/inner.sh"
}

# policy_run [VARIABLE=VALUE...] : runs $T/inner.sh with results of its own
# in $T/results, in a scratch folder of its own; sets CODE.
policy_run() {
  mkdir -p "$T/root"
  : >"$T/results"
  env "$@" E2E_ROOT="$T/root" E2E_RESULTS="$T/results" bash "$T/inner.sh" >"$T/inner.log" 2>&1
  CODE=$?
  sed 's/^/  inner: /' "$T/inner.log"
  sed 's/^/  result: /' "$T/results"
}

# A /proc/filesystems without xfs and a modprobe that loads it (ACTION
# "loads") or fails ("fails"), each call noted in $T/modprobe.calls.
policy_fake_kernel() {
  printf 'nodev\ttmpfs\n\text4\n' >"$T/filesystems"
  : >"$T/modprobe.calls"
  cat >"$T/modprobe" <<EOF
#!/bin/sh
echo "\$*" >>'$T/modprobe.calls'
[ "$1" = loads ] || { echo "modprobe: FATAL: Module \$1 not found" >&2; exit 1; }
printf '\t%s\n' "\$1" >>'$T/filesystems'
EOF
  chmod +x "$T/modprobe"
}

policy_module() {
  local action=$1
  e2e_need_root
  e2e_need_tool mkfs.xfs losetup
  policy_fake_kernel "$action"
  policy_inner <<'EOF'
needs_xfs() { e2e_need_fs xfs; }
e2e_test inner/xfs needs_xfs
EOF
  policy_run E2E_PROC_FILESYSTEMS="$T/filesystems" E2E_MODPROBE="$T/modprobe" E2E_STRICT=1
  grep -qx xfs "$T/modprobe.calls" || e2e_fail "xfs was missing and modprobe was not asked for it"
  case $action in
    loads)
      grep -qx 'PASS inner/xfs' "$T/results" || e2e_fail "the test that needs xfs did not pass once its module was loaded"
      e2e_note "xfs not in the kernel's list: loaded with modprobe, and the test ran"
      ;;
    fails)
      grep -q '^FAIL inner/xfs: skipped' "$T/results" ||
        e2e_fail "the test that needs xfs did not fail where its module could not be loaded"
      policy_fake_kernel "$action"
      policy_run E2E_PROC_FILESYSTEMS="$T/filesystems" E2E_MODPROBE="$T/modprobe" E2E_STRICT=0 CI=
      grep -q '^SKIP inner/xfs: ' "$T/results" || e2e_fail "with E2E_STRICT=0 the test was not skipped with its reason"
      e2e_note "xfs neither in the kernel nor loadable: the test fails with E2E_STRICT=1, skips with E2E_STRICT=0"
      ;;
  esac
}

policy_skip() {
  policy_inner <<'EOF'
skips() { e2e_skip "nothing to run on"; }
e2e_test inner/skips skips
EOF
  policy_run E2E_STRICT=1 CI=
  grep -q '^FAIL inner/skips: skipped' "$T/results" || e2e_fail "a skip with E2E_STRICT=1 was not a failure"
  policy_run E2E_STRICT=0 CI=true
  grep -q '^FAIL inner/skips: skipped' "$T/results" || e2e_fail "CI=true let E2E_STRICT=0 allow a skip"
  policy_run E2E_STRICT=0 CI=
  grep -q '^SKIP inner/skips: nothing to run on' "$T/results" || e2e_fail "with E2E_STRICT=0 outside CI the skip was not a skip"
  e2e_note "a skip fails with E2E_STRICT=1 and under CI whatever E2E_STRICT says"
}

# A script run alone (its own results and summary) that runs one test of
# two in its list, one that is not in it, and dies.
policy_lost() {
  printf 'inner inner/one\ninner inner/two\nother other/three\n' >"$T/expected"
  policy_inner <<'EOF'
passes() { return 0; }
e2e_test inner/one passes
e2e_test inner/extra passes
exit 3
EOF
  mkdir -p "$T/root"
  E2E_EXPECTED=$T/expected E2E_ROOT=$T/root E2E_RESULTS='' E2E_STRICT=1 bash "$T/inner.sh" >"$T/inner.log" 2>&1
  CODE=$?
  cat "$T/inner.log"
  [ "$CODE" -ne 0 ] || e2e_fail "a script that died ended with code 0"
  grep -q '^  inner/two: did not run' "$T/inner.log" || e2e_fail "the test the script never reached is not named as failed"
  grep -q '^  inner/extra: not in the expected list' "$T/inner.log" || e2e_fail "a test outside the expected list is not named as failed"
  grep -q 'other/three' "$T/inner.log" && e2e_fail "a test of another script was counted against this one"
  grep -qx 'e2e: 2 passed, 2 failed, 0 skipped' "$T/inner.log" || e2e_fail "the summary does not count the lost test and the extra one as failed"
  e2e_note "a script that died after its first test: the test it lost and the one outside the list fail"
}

policy_substitution() {
  policy_inner <<'EOF'
inner_fails() { echo "some text"; e2e_fail "the reason inside"; }
through_get() { local x; e2e_get x inner_fails; echo "went on with '$x'"; }
through_int() { local x; x=$(inner_fails); e2e_int "$x" "the figure"; echo "went on with '$x'"; }
e2e_test inner/get through_get
e2e_test inner/int through_int
EOF
  policy_run E2E_STRICT=1
  grep -qx 'FAIL inner/get: the reason inside' "$T/results" || e2e_fail "a failure inside e2e_get did not end the test with its reason"
  grep -q '^FAIL inner/int: the figure is not a number' "$T/results" || e2e_fail "e2e_int let a failure's text through as a number"
  grep -q 'went on' "$T/inner.log" "$T/root"/t/*/log && e2e_fail "a test went on after a failed substitution"
  e2e_note "a failure inside a command substitution ends the test as failed"
}

e2e_init
e2e_test policy/module-loaded policy_module loads
e2e_test policy/module-missing policy_module fails
e2e_test policy/skip-is-failure policy_skip
e2e_test policy/lost-test policy_lost
e2e_test policy/failed-substitution policy_substitution
