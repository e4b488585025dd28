#!/usr/bin/env bash
# The armhf build and its tests under qemu-arm: scripts/build-cross.sh armhf (see there).
exec "$(dirname "$0")/build-cross.sh" armhf "$@"
