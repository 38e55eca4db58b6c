#!/usr/bin/env bash
# scripts/fuzz.sh on stand-in targets: the script target crashes after
# changing folder, as the real one does when it runs the whole program. The
# crash must be counted, the exit status must say so, and no target may leave
# its scratch files behind.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/elsewhere"

scratch=/tmp
[ -w /dev/shm ] && scratch=/dev/shm

for target in bmpReader serReader scriptReader registration; do
  cat >"$work/bin/fuzz_$target" <<EOF
#!/usr/bin/env bash
# Scratch files as the real targets make them, named after this process.
touch "$scratch/quorvanel-fuzz-\$\$"
mkdir -p "$scratch/quorvanel-fuzz-\$\$-jobs"
echo "\$\$" >>"$work/pids"
if [ "$target" = scriptReader ]; then
  prefix=
  for a in "\$@"; do case \$a in -artifact_prefix=*) prefix=\${a#-artifact_prefix=} ;; esac; done
  cd "$work/elsewhere"
  echo crash >"\${prefix}crash-1"
  echo "==1==ERROR: AddressSanitizer: SEGV on unknown address"
  echo "SUMMARY: AddressSanitizer: SEGV"
  echo "Test unit written to \${prefix}crash-1"
  exit 1
fi
echo "#4 DONE   cov: 12 ft: 34 corp: 1/1b lim: 4 exec/s: 0 rss: 30Mb"
echo "stat::number_of_executed_units: 4"
exit 0
EOF
  chmod +x "$work/bin/fuzz_$target"
done

# A copy of the script and its seeds, so that the default output folder
# (build-fuzz, relative to the tree) lands here.
mkdir -p "$work/tree/scripts" "$work/tree/fuzz"
cp "$source_dir/scripts/fuzz.sh" "$work/tree/scripts/"
cp -r "$source_dir/fuzz/corpus" "$work/tree/fuzz/"
status=0
QUORVANEL_FUZZ_BIN=$work/bin bash "$work/tree/scripts/fuzz.sh" 1 >"$work/console" 2>&1 || status=$?
cat "$work/console"
fail=0
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, not 1"; fail=1; }
grep -qx '== scriptReader: ? executions, no coverage line, 1 finding(s)' "$work/console" ||
  { echo "FAIL: the crash of the script target is not counted"; fail=1; }
grep -qx '== bmpReader: 4 executions, cov: 12 ft: 34, 0 finding(s)' "$work/console" ||
  { echo "FAIL: a clean target is not reported as such"; fail=1; }
while read -r pid; do
  if [ -e "$scratch/quorvanel-fuzz-$pid" ] || [ -e "$scratch/quorvanel-fuzz-$pid-jobs" ]; then
    echo "FAIL: scratch files of process $pid left behind"
    fail=1
    rm -rf "$scratch/quorvanel-fuzz-$pid" "$scratch/quorvanel-fuzz-$pid-jobs"
  fi
done <"$work/pids"
[ "$(wc -l <"$work/pids")" -eq 4 ] || { echo "FAIL: not every target ran"; fail=1; }
exit "$fail"
