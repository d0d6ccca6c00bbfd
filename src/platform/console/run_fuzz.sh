#!/usr/bin/env bash
# The output-translation fuzz target, run for a bounded time (scripts/fuzz
# builds it): whatever the core writes, the terminal gets only the
# translation's sequences, the alert, CR, LF and printable text, and shows
# the cells the screen model shows.
#   run_fuzz.sh [seconds]     default 60
# Seeds: chunks of a header byte (0x80: through the field-text call; low 6
# bits + 1: length) and the bytes the core writes.
exec "$(dirname "$0")/../../../scripts/fuzz" fuzz_output "${1:-60}" \
  'field=\x0f\x1b[>5l\x1b[22m\x1b[4;1H\x83TARO\x0b\x1b[5;1H\x1b[8m\x07\r' \
  'wide=\x11\x82\xa0\x83\x9f\x84\x40\x88\x9fx\x1b[1;80H\x82\xa0' \
  'over=\x04\x83\x9f\x84\x40a\x0d\x1b[1;2Hb\x1b[1;3Hc' \
  'wrap=\x3f0123456789012345678901234567890123456789012345678901234567890123\x3f0123456789012345678901234567890123456789012345678901234567890123' \
  'moves=\x2f\x1b[99;200H\x1b[4A\x1b[3A\x1b[0m\x1b[33m\x1b[36m\x1b[19m\x1b[20m\x1b[>5h\n\n' \
  'bad=\x1a\x1b[31m\x1b[2J\x1b]0;x\x07\x1b[?1049h\x9b\x7f\x00\x01\x86\x1b[2J\x07\x01\x7f'
