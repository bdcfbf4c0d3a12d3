#!/usr/bin/env bash
# The LV2 bundle in a real LV2 host: jalv on a dummy JACK server of the test's own, which goes
# again when the test ends.
set -euo pipefail
bundle=$1
work=$2
mkdir -p "$work"

server="ferrowind-test-$$"
JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2> /dev/null || true; wait "$jackd_pid" 2> /dev/null || true' EXIT

export JACK_DEFAULT_SERVER=$server
jack_wait -w -t 10 > /dev/null

# jalv reads commands from standard input and quits at its end; the plug-in runs meanwhile.
{
    sleep 2
    echo controls
    sleep 1
} | LV2_PATH="$(dirname "$bundle")" timeout 30 jalv -n ferrowind-test -p https://tolvane.com/plugins/ferrowind > "$work/jalv.log" 2>&1
cat "$work/jalv.log"

grep -q "^Plugin: *https://tolvane.com/plugins/ferrowind$" "$work/jalv.log"
grep -q "^Sample rate: *48000 Hz$" "$work/jalv.log"
grep -q "^Block length: *512 frames$" "$work/jalv.log"

# The eight parameters, as jalv sees them (JUCE declares them as lv2:Parameters).
for id in global_in_level global_out_level stomp1_on stomp1_drive stomp1_tone stomp1_level ovrsampling_type stereo_proc; do
    grep -q "^.*ferrowind_$id = " "$work/jalv.log"
done

if grep -i -E "error|fail|unsupported|unknown" "$work/jalv.log"; then
    exit 1
fi
echo "jalv ran the plug-in"
