# The two set-up commands (see README.md), over CMake's workflow presets.
#   make example   build the program and convert examples/museum.crm
#   make test      build and run the whole test suite: the program, the same
#                  program under AddressSanitizer and UndefinedBehaviorSanitizer,
#                  and the Windows program under Wine when MinGW-w64 and Wine
#                  are installed

WINE64 := /usr/lib/wine/wine64
WINESERVER := /usr/lib/wine/wineserver
export WINEDEBUG := -all
export WINEPREFIX := $(CURDIR)/build-win/wineprefix

.PHONY: example test test-release test-asan test-windows

example:
	cmake --workflow --preset example
	@echo "Program: build/crmset2rdf; example output: build/examples/museum.rdf"

test: test-release test-asan test-windows

test-release:
	cmake --workflow --preset test

test-asan:
	cmake --workflow --preset asan

# A new Wine prefix reports its own set-up on the first program's standard
# error: it is made beforehand, so that no test sees it. One Wine server,
# started and warmed up before the tests and stopped after them, serves every
# run: otherwise dozens of parallel tests start and stop servers, and a start
# can take longer than a test's time limit. A server left by an interrupted
# run is stopped first (the prefix is this build's own).
test-windows:
	@if command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 && [ -x $(WINE64) ]; then \
	  mkdir -p build-win && \
	  { [ -d "$(WINEPREFIX)" ] || { $(WINE64) wineboot -i && $(WINESERVER) -w; }; } && \
	  { $(WINESERVER) -k 2>/dev/null || true; } && \
	  $(WINESERVER) -p && $(WINE64) cmd /c exit 0 && \
	  { cmake --workflow --preset windows; status=$$?; $(WINESERVER) -k; exit $$status; }; \
	else \
	  echo "SKIPPED: the Windows tests need MinGW-w64 (g++-mingw-w64-x86-64) and Wine (wine64)"; \
	fi
