# make run   sets up, builds and starts the program.
# make test  sets up, builds and runs every test (C++ kernels, then Python under Xvfb).
PY        := /usr/bin/python3
BUILD     := build
JOBS      ?= $(shell nproc)
XVFB      := xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96"
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build test test-cpp run bench clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja -DKX_PYTHON=$(PY)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

test-cpp: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test: test-cpp
	@status=0; $(XVFB) $(PY) -m pytest -q tests || status=$$?; \
	if [ $$status -eq 5 ]; then echo "pytest collected no tests: the test set-up is broken"; exit 1; fi; \
	exit $$status

run: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PY) -m kelmora.gui

bench: build
	@tools/install-bench-deps.sh
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PY) bench/run.py $(BENCH)

clean:
	rm -rf $(BUILD)
