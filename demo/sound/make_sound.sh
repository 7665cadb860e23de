#!/usr/bin/env bash
# Makes the demo's music, effects and voices into the folder given: the music
# and effects are synthesised by sox, the voices spoken by espeak-ng, and all
# are encoded as Ogg Vorbis by oggenc (sox in its repeatable mode and fixed
# stream serials, so a build gives the same files every time).
# Usage: make_sound.sh OUTPUT_DIR
set -euo pipefail
out="$1"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rate=(-r 44100 -c 1 -b 16)
# Repeatable: the plucked strings start from sox's noise.
sox() { command sox -R "$@"; }

# A plucked note: NAME SEMITONES-FROM-A440 SECONDS
note() { sox -n "${rate[@]}" "$work/$1.wav" synth "$3" pluck "%$2" fade 0 "$3" 0.05 vol 0.6; }
# A phrase of plucked notes, each lasting the same time: NAME SECONDS NOTES...
phrase() {
    local name="$1" length="$2" i=0 parts=()
    shift 2
    for n in "$@"; do
        note "$name-$i" "$n" "$length"
        parts+=("$work/$name-$i.wav")
        i=$((i + 1))
    done
    sox "${parts[@]}" "$work/$name.wav"
}
# A soft chord under a phrase: NAME SECONDS SEMITONES...
pad() {
    local name="$1" length="$2" tones=()
    shift 2
    for n in "$@"; do tones+=(sine "%$n"); done
    sox -n "${rate[@]}" "$work/$name.wav" synth "$length" "${tones[@]}" tremolo 0.25 40 vol 0.12
}
# Mixes a phrase and its pad, adds a little room and encodes: NAME PHRASE PAD
track() {
    sox -m "$work/$2.wav" "$work/$3.wav" -c 2 "$work/$1-mix.wav" reverb 40 50 60 norm -9
    oggenc -Q --serial 1 -q 4 -o "$out/$1.ogg" "$work/$1-mix.wav"
}

# The title music: a rising introduction played once (title_a), then a
# phrase that loops (title_b).
phrase intro 0.25 -9 -5 -2 3 7 10 15 12
pad intro_pad 2 -21 -14 -9
track title_a intro intro_pad
phrase theme 0.5 7 10 12 10 7 5 3 5 7 3 0 3 5 7 5 3
pad theme_pad 8 -21 -14 -9
track title_b theme theme_pad

# The night on the hill: slower and lower, in a loop.
phrase night 0.8 -2 3 5 -2 0 3 7 5 3 0
pad night_pad 8 -26 -19 -14
track night night night_pad

# Button sounds: a tick under the pointer and a click.
sox -n "${rate[@]}" "$work/hover.wav" synth 0.05 sine 2200 fade 0 0.05 0.04 vol 0.15
sox -n "${rate[@]}" "$work/click.wav" synth 0.09 pluck 880 pluck 1320 fade 0 0.09 0.06 vol 0.5
for name in hover click; do oggenc -Q --serial 1 -q 4 -o "$out/$name.ogg" "$work/$name.wav"; done

# Aoi's voice: Japanese in kana (the synthesiser reads kana, not kanji), and
# English after the Japanese of the closing line.
# NAME VOICE SPEED TEXT...: the texts one after another, a short breath apart.
speak() {
    local name="$1" voice="$2" speed="$3" i=0 parts=()
    shift 3
    for text in "$@"; do
        espeak-ng -v "$voice" -s "$speed" -p 70 -w "$work/$name-$i.raw.wav" "$text"
        sox "$work/$name-$i.raw.wav" -r 44100 "$work/$name-$i.wav" pad 0 0.3
        parts+=("$work/$name-$i.wav")
        voice=en-us+f3
        i=$((i + 1))
    done
    sox "${parts[@]}" "$work/$name.wav" vol 0.9
    oggenc -Q --serial 1 -q 4 -o "$out/$name.ogg" "$work/$name.wav"
}
speak aoi_01 ja+f3 140 "つきかげの にわへ ようこそ。"
speak aoi_02 ja+f3 140 "よるになると、この おかから ほしが よく みえるんです。"
speak aoi_03 ja+f3 140 "ほら、つきが あんなに あかるい。"
# The closing line and its English.
speak aoi_04 ja+f3 140 "あえて よかった。またね。" "Thank you for playing."
