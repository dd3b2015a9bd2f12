# make run   sets up, builds and starts the program.
# make test  sets up, builds and runs every test (C++ kernels, then Python under Xvfb).
PY        := /usr/bin/python3
BUILD     := build
JOBS      ?= $(shell nproc)
TEST_JOBS ?= $(JOBS)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build test test-cpp run bench clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja -DKX_PYTHON=$(PY) $(if $(CI),-DKX_WERROR=ON)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

test-cpp: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# Python tests: first in parallel, TEST_JOBS worker processes each with an Xvfb server and
# folders of its own (tests/conftest.py); then the long cases marked `spread`, in parallel on
# their own (fewer cases than twice the workers go out one at a time); then the tests marked
# `alone`, one at a time.
test: test-cpp
	@status=0; $(PY) -m pytest -q -n $(TEST_JOBS) -m "not alone and not spread" tests || status=$$?; \
	if [ $$status -eq 5 ]; then echo "pytest collected no tests: the test set-up is broken"; exit 1; fi; \
	spread=0; $(PY) -m pytest -q -n $(TEST_JOBS) -m spread tests || spread=$$?; \
	if [ $$spread -eq 5 ]; then spread=0; fi; \
	alone=0; $(PY) -m pytest -q --xvfb -m alone tests || alone=$$?; \
	if [ $$alone -eq 5 ]; then alone=0; fi; \
	if [ $$status -ne 0 ]; then exit $$status; fi; \
	if [ $$spread -ne 0 ]; then exit $$spread; fi; \
	exit $$alone

run: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PY) -m kelmora.gui

bench: build
	@tools/install-bench-deps.sh
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PY) bench/run.py $(BENCH)

clean:
	rm -rf $(BUILD)
