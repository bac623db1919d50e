# Shared by scripts/fuzz-short and scripts/fuzz-long: builds the libFuzzer targets of the
# linux-fuzz preset (and nothing else) and prepares a corpus per target under build/.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_targets=(
  fuzz_discovery_reply fuzz_upgrade_reply fuzz_target fuzz_target_list
  fuzz_journal_history fuzz_trusted_key fuzz_signature
  fuzz_upgrade_header fuzz_discovery_request
  fuzz_whole_number fuzz_command_line fuzz_device_behaviour
)
fuzz_build=build/linux-fuzz
# Options of single targets: the command line's usage errors go to stderr, once per input;
# libFuzzer keeps its own output and the sanitizers' reports.
declare -A fuzz_options=([fuzz_command_line]=-close_fd_mask=2)

fuzz_prepare() {
  # Quiet unless the build fails: then its errors are the suite's output.
  local built
  if ! built=$(cmake --preset ci-linux-fuzz 2>&1 &&
    cmake --build --preset linux-fuzz --target "${fuzz_targets[@]}" 2>&1); then
    printf '%s\n' "$built" | tail -n 40 >&2
    echo "the fuzz targets could not be built" >&2
    exit 1
  fi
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
  # The keys and signatures made for this build, good and odd ones.
  local fixtures=$fuzz_build/tests/fuzz/signing
  cp "$fixtures"/*.pem "$corpus"/fuzz_trusted_key/
  # The P-256 key with the last bit of its point flipped: off the curve.
  local der
  der=$(sed '1d;$d' "$fixtures"/p256.pem | base64 -d | od -An -v -tx1 | tr -d ' \n')
  {
    echo '-----BEGIN PUBLIC KEY-----'
    der=$(printf '%s%02x' "${der%??}" $((0x${der: -2} ^ 1)) | sed 's/../\\x&/g')
    printf "$der" | base64 -w 64
    echo '-----END PUBLIC KEY-----'
  } >"$corpus"/fuzz_trusted_key/seed-off-curve.pem
  cp "$fixtures"/*.sig "$corpus"/fuzz_signature/
  # A tool's header for 5000 bytes, and a searcher's request with nonce 7.
  printf '\xaa\xcc\xdd\x03\x00\x00\x13\x88' >"$corpus"/fuzz_upgrade_header/seed-header
  {
    printf '\x87\x43\x56\x12\x07\x00\x00\x00'
    head -c 68 /dev/zero
  } >"$corpus"/fuzz_discovery_request/seed-request
  # A port in 1..65535 and a count in -1..2^32-1 (the bounds little-endian, then the text).
  printf '\x01\0\0\0\0\0\0\0\xff\xff\0\0\0\0\0\0009500' >"$corpus"/fuzz_whole_number/seed-port
  printf '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\0\0\0\0-1' \
    >"$corpus"/fuzz_whole_number/seed-count
  printf '010' >"$corpus"/fuzz_command_line/seed-value
  printf '%s\0' --port 9500 --count=-1 --name rack7 --mode fast fw.bin \
    >"$corpus"/fuzz_command_line/seed-arguments
  printf '127.0.0.3=reject:3,reply-delay:50' >"$corpus"/fuzz_device_behaviour/seed-items
  printf '127.0.0.5=no-reply' >"$corpus"/fuzz_device_behaviour/seed-flag
  if [[ ! -s $corpus/fuzz_journal_history/seed-journal ]]; then
    fuzz_journal_seed "$corpus"/fuzz_journal_history
  fi
}

# fuzz_journal_seed FOLDER: the journal of a real run of quarix-cli against simulated devices
# on loopback (one accepts, one refuses the image, one closes, one is not there), resumed
# once, and the same journal with its last line torn as a crash leaves it.
fuzz_journal_seed() {
  local folder=$1
  cmake --build --preset linux-fuzz --target quarix-cli quarix-devsim >/dev/null
  local run
  run=$(mktemp -d)
  local devsim_log=$run/devsim.log
  "$fuzz_build"/tools/devsim/quarix-devsim --address 127.0.77.1 --devices 3 --port 0 \
    --no-discovery --behaviour 127.0.77.2=reject:3 --behaviour 127.0.77.3=close \
    2>"$devsim_log" &
  local devsim=$!
  local waited
  for ((waited = 0; waited < 100; ++waited)); do
    grep -qx ready "$devsim_log" && break
    sleep 0.1
  done
  sed -n 's/.* devsim \(127[.0-9]*:[0-9]*\): boot service listening$/\1/p' "$devsim_log" \
    >"$run/targets"
  echo 127.0.77.4:1 >>"$run/targets"
  head -c 3000 /dev/urandom >"$run/fw.bin"
  local cli=$fuzz_build/cli/quarix-cli
  "$cli" upgrade --targets "$run/targets" --journal "$run/journal.jsonl" --retries 1 \
    --retry-delay 0 "$run/fw.bin" >/dev/null 2>&1 || true
  "$cli" upgrade --targets "$run/targets" --journal "$run/journal.jsonl" --resume \
    "$run/fw.bin" >/dev/null 2>&1 || true
  kill "$devsim"
  wait "$devsim" || true
  if [[ $(wc -l <"$run/journal.jsonl") -lt 8 ]]; then
    echo "the seed run left no whole journal:" >&2
    cat "$devsim_log" "$run/journal.jsonl" >&2
    rm -rf "$run"
    return 1
  fi
  cp "$run/journal.jsonl" "$folder/seed-journal"
  head -c -40 "$run/journal.jsonl" >"$folder/seed-journal-torn"
  rm -rf "$run"
}

# fuzz_run TARGET OPTIONS...: runs one target on its corpus; its exit status is the verdict.
fuzz_run() {
  local target=$1
  shift
  local artifacts=$fuzz_build/artifacts/$target/
  # Each run's own findings: what an earlier run left is gone.
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  # An input that takes longer than -timeout is a hang, and a failure; every input takes well
  # under a second, but a loaded machine may hold a niced target back for tens of seconds.
  # The sanitizer's quarantine of freed memory is kept small (16 MiB, not 256), so that the
  # targets side by side take a few hundred MiB rather than gigabytes of a shared machine.
  ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=10} \
    "$fuzz_build/tests/fuzz/$target" -artifact_prefix="$artifacts" -print_final_stats=1 \
    -timeout=120 -rss_limit_mb=1024 ${fuzz_options[$target]:-} "$@" "$fuzz_build/corpus/$target"
}

# fuzz_inputs LOG: how many inputs the run of LOG executed ("?" when it did not say).
fuzz_inputs() {
  grep -o 'stat::number_of_executed_units: [0-9]*' "$1" | grep -o '[0-9]*$' || echo "?"
}

# fuzz_corpus LOG: the corpus the run of LOG ended with, as "N inputs, B bytes".
fuzz_corpus() {
  sed -n 's/.*DONE.* corp: \([0-9]*\)\/\([0-9]*[a-zA-Z]*\) .*/\1 inputs, \2/p' "$1" | tail -n 1
}

# fuzz_stalled TARGET: whether the last run of TARGET stopped on timeouts alone that none of its
# inputs repeats when run by itself: then the machine held the process back, and no input hung.
fuzz_stalled() {
  local target=$1
  local input
  local timeouts=0
  for input in "$fuzz_build/artifacts/$target"/*; do
    case ${input##*/} in
      slow-unit-*) ;;
      timeout-*)
        "$fuzz_build/tests/fuzz/$target" -timeout=120 ${fuzz_options[$target]:-} "$input" \
          >/dev/null 2>&1 || return 1
        timeouts=$((timeouts + 1))
        ;;
      *) return 1 ;;
    esac
  done
  [[ $timeouts -gt 0 ]]
}
