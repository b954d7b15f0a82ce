#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the same tests again under the
# sanitizers, and the fuzz targets for a minute each. Every step that fails fails the run.
#   build/       the normal build and every test
#   then the Debian packages, built twice by dpkg-buildpackage from two paths and compared, and
#   checked (packaging/tests/check_debian_packages.sh)
#   build-asan/  every test, built with AddressSanitizer and UndefinedBehaviorSanitizer
#   build-tsan/  the window, worker and build-fault tests, built with ThreadSanitizer
#   build-fuzz/  the fuzz targets (clang and libFuzzer), on their seeds and saved inputs
# TARNWICK_TESTS=quick stops after the normal run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
suppressions=$PWD/tests/robustness/sanitizers

step() { echo; echo "==== $* ($(date +%T))"; }

step "normal build and tests"
bash scripts/setup.sh
source scripts/compiler_cache.sh
TARNWICK_WERROR=ON bash scripts/build.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"
[ "${TARNWICK_TESTS:-full}" = quick ] && exit 0

step "Debian packages: two builds compared, what they hold, hardening, lintian"
bash packaging/tests/check_debian_packages.sh

# A sanitizer report ends the test that made it, so a finding fails its test and the run.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$suppressions/tsan.supp
# Sanitized programs run several times slower; no test here measures time, so only the
# per-test limit grows.
sanitized_timeout=3000

step "AddressSanitizer and UndefinedBehaviorSanitizer: every test"
asan_flags="-O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# This build is given an update host, so the window's test follows Help > Online Update to the
# page; the normal build has none and checks the window's message instead.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$asan_flags" -DCMAKE_CXX_FLAGS="$asan_flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DTARNWICK_UPDATE_HOST=updates.example.com \
      "${compiler_cache_options[@]}"
cmake --build build-asan -j "$jobs"
# The volume widths run here on a sample (one FAT12, one FAT16 and one FAT32 size through every
# tree); the normal run above reads every size with every reader. The two tests under a real X
# server are left to the normal run: a desktop plugin Qt loads there and unloads before exit
# leaves a leak report no suppression can name (its module is gone). The commands' peak memory is
# the normal run's to bound: here it weighs the sanitizer's shadow memory and quarantine.
QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout "$sanitized_timeout" \
    -E '^app_(pane_display|smoke)_under_x$|^cli_command_memory\.|^cli_volume_widths\..*(HoldTheTreeAsEveryReaderSeesIt|Reproducible|TakesTheDevicesWrites).*/(Fat12_1440K|Fat16_512M|Fat16_2G|Fat32_Smallest|Fat32_4G|Fat32_32G)'

step "ThreadSanitizer: the window, worker and build-fault tests"
tsan_flags="-O1 -g -fsanitize=thread -fno-omit-frame-pointer"
# Qt is not built with the sanitizer: this object, linked into every C++ program of the build
# (not into CMake's C compiler check, which has no C++ library to resolve it), shows it the
# mutexes, semaphores and queued signals our code uses inside Qt.
mkdir -p build-tsan
c++ -std=c++17 $tsan_flags -fPIC -DQT_NO_VERSION_TAGGING $(pkg-config --cflags Qt5Core) \
    -c tests/robustness/sanitizers/QtSyncForThreadSanitizer.cpp -o build-tsan/qt-sync-for-tsan.o
cmake -S . -B build-tsan -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$tsan_flags" \
      -DCMAKE_CXX_FLAGS="$tsan_flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
      -DCMAKE_CXX_STANDARD_LIBRARIES="$PWD/build-tsan/qt-sync-for-tsan.o -lQt5Core" \
      "${compiler_cache_options[@]}"
# Only these folders are built: a subfolder's Makefile builds its own targets and what they need.
# The generators that run during the build (the icon is drawn with Qt's thread pool) are not
# what is checked.
for folder in gui tests/gui tests/endtoend tests/imaging tests/robustness; do
  TSAN_OPTIONS=report_bugs=0 make -C "build-tsan/$folder" -j "$jobs"
done
# The reader that reads a tree's small files ahead of the copy, in a thread of its own.
TSAN_OPTIONS=report_bugs=0 make -C build-tsan/tests/fat -j "$jobs" fat_read_ahead
QT_QPA_PLATFORM=offscreen ctest --test-dir build-tsan/tests/fat -R '^fat_read_ahead\.' --output-on-failure \
    --timeout "$sanitized_timeout"
for suite in tests/gui tests/endtoend tests/imaging; do
  QT_QPA_PLATFORM=offscreen ctest --test-dir "build-tsan/$suite" --output-on-failure -j "$jobs" --timeout "$sanitized_timeout"
done
QT_QPA_PLATFORM=offscreen ctest --test-dir build-tsan/tests/robustness -R build_faults --output-on-failure \
    --timeout "$sanitized_timeout"

step "fuzz targets, a minute each"
CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz "${compiler_cache_options[@]}"
cmake --build build-fuzz -j "$jobs"
rm -rf build-fuzz/seeds
bash fuzz/make_seeds.sh build build-fuzz/seeds
bash fuzz/run_fuzzers.sh 60 build-fuzz build-fuzz/seeds
step "all passed"
