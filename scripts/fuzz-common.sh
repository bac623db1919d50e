# Shared by scripts/fuzz-short and scripts/fuzz-long: builds the libFuzzer targets of the
# linux-fuzz preset (and nothing else) and prepares a corpus per target under build/.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_targets=(fuzz_discovery_reply fuzz_upgrade_reply fuzz_target fuzz_target_list)
fuzz_build=build/linux-fuzz

fuzz_prepare() {
  cmake --preset ci-linux-fuzz >/dev/null
  cmake --build --preset linux-fuzz --target "${fuzz_targets[@]}" >/dev/null
  local corpus=$fuzz_build/corpus
  local target
  for target in "${fuzz_targets[@]}"; do
    mkdir -p "$corpus/$target"
  done
  # Seeds: a sound discovery reply (magic, nonce 7, port 9500, "10.0.0.2") and a whole
  # upgrade verdict (count 8, magic, status 0); the fuzzer mutates from there.
  {
    printf '\x87\x43\x56\x12\x07\x00\x00\x00\x1c\x25\x00\x0010.0.0.2'
    head -c 56 /dev/zero
  } >"$corpus"/fuzz_discovery_reply/seed-reply
  printf '\x08\xaa\xcc\xdd\x03\x00\x00\x00\x00' >"$corpus"/fuzz_upgrade_reply/seed-verdict
  # A target with a port, and a list with a byte order mark, a comment, a name and a port.
  printf '192.168.5.163:9500' >"$corpus"/fuzz_target/seed-target
  printf '\xef\xbb\xbf# rack 7\r\n192.168.5.163\n  rack7-a:9600\n\n' \
    >"$corpus"/fuzz_target_list/seed-list
}

# fuzz_run TARGET OPTIONS...: runs one target on its corpus; its exit status is the verdict.
fuzz_run() {
  local target=$1
  shift
  local artifacts=$fuzz_build/artifacts/$target/
  mkdir -p "$artifacts"
  "$fuzz_build/tests/fuzz/$target" -artifact_prefix="$artifacts" -print_final_stats=1 "$@" \
    "$fuzz_build/corpus/$target"
}
