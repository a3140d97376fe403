# Top-level entry points. See README.md.
JOBS  ?= $(shell nproc)
REL   := build/release
SAN   := build/asan
TSAN  := build/tsan
FUZZ  := build/fuzz
# ccache, where installed, speeds up rebuilds; the build does not need it.
LAUNCH := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: deps run test test-tsan bench fuzz fuzz-run clean

deps:
	@sh scripts/install-deps.sh

$(REL)/Makefile: deps
	cmake -S . -B $(REL) -DCMAKE_BUILD_TYPE=Release $(LAUNCH)

run: deps
	cmake -S . -B $(REL) -DCMAKE_BUILD_TYPE=Release $(LAUNCH)
	cmake --build $(REL) -j $(JOBS) --target quendil demo_stack
	@if [ -z "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  echo "No display: starting under xvfb-run."; \
	  cd $(REL)/bin && xvfb-run -a ./quendil demo.spe; \
	else \
	  cd $(REL)/bin && ./quendil demo.spe; \
	fi

test: deps
	cmake -S . -B $(SAN) -DCMAKE_BUILD_TYPE=Debug -DQUENDIL_SANITIZE=address $(LAUNCH)
	cmake --build $(SAN) -j $(JOBS)
	cd $(SAN) && ctest --output-on-failure -j $(JOBS)

# Thread-sanitizer run of the tests labelled tsan (tests/CMakeLists.txt): only they are built.
TSAN_TESTS := test_base test_playback test_workers
test-tsan: deps
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=Debug -DQUENDIL_SANITIZE=thread $(LAUNCH)
	cmake --build $(TSAN) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN) && ctest --output-on-failure -j $(JOBS) -L tsan

bench: deps
	cmake -S . -B $(REL) -DCMAKE_BUILD_TYPE=Release $(LAUNCH)
	cmake --build $(REL) -j $(JOBS) --target quendil_bench
	$(REL)/bin/quendil_bench

# libFuzzer targets of tests/fuzz, built with clang in their own folder (not part of
# `make test`). `make fuzz-run` runs each for FUZZ_SECONDS, two at a time.
FUZZ_SECONDS ?= 150
fuzz:
	@sh scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDIL_FUZZ=ON $(LAUNCH)
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_all

fuzz-run: fuzz
	sh tests/fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build
