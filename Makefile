# The two set-up commands (see README.md), over CMake's presets. Each first
# installs what it needs when it is missing (scripts/setup.sh).
#   make example   build the program and convert examples/museum.crm
#   make test      build and run the whole test suite, five suites: the program,
#                  the same program under AddressSanitizer and
#                  UndefinedBehaviorSanitizer, under ThreadSanitizer, built
#                  without SSE2 (the plain form of the byte groups), and the
#                  Windows program under Wine when MinGW-w64 and Wine are
#                  installed; every suite runs even when one fails, and a
#                  summary of the five ends the run

WINE64 := /usr/lib/wine/wine64
# Wine started as the tests start it: without address-space randomisation,
# under which a start now and then fails (cmake/wine-run says why).
WINE_RUN := $(CURDIR)/cmake/wine-run
WINESERVER := /usr/lib/wine/wineserver
WINE_LOG := build-win/wine-setup.log
export WINEDEBUG := -all
export WINEPREFIX := $(CURDIR)/build-win/wineprefix

WINDOWS_TOOLS = $(shell command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 && [ -x $(WINE64) ] && echo yes)
WINDOWS_MISSING := the Windows tests need MinGW-w64 (g++-mingw-w64-x86-64) and Wine (wine64)

# Each suite's results, as ctest writes them for the summary.
RESULTS = $(CURDIR)/$(1)/ctest-results.xml
# configure, build and test one preset into its folder
define suite
rm -f $(call RESULTS,$(2)) && cmake --preset $(1) && cmake --build --preset $(1) && \
  ctest --preset $(1) --output-junit $(call RESULTS,$(2))
endef

.PHONY: setup-build setup-test example test test-release test-asan test-tsan test-scalar test-windows

# The tools each command needs, installed first when missing; the test
# recipe's look for MinGW and Wine comes after them.
setup-build:
	@sh scripts/setup.sh build

setup-test:
	@sh scripts/setup.sh test

example: setup-build
	cmake --workflow --preset example
	@echo "Program: build/crmset2rdf; example output: build/examples/museum.rdf"

test: setup-test
	@release=0; asan=0; tsan=0; scalar=0; windows=0; \
	$(MAKE) --no-print-directory test-release || release=$$?; \
	$(MAKE) --no-print-directory test-asan || asan=$$?; \
	$(MAKE) --no-print-directory test-tsan || tsan=$$?; \
	$(MAKE) --no-print-directory test-scalar || scalar=$$?; \
	$(MAKE) --no-print-directory test-windows || windows=$$?; \
	echo; \
	python3 tests/suite_summary.py --suite release $$release $(call RESULTS,build) \
	  --suite sanitizers $$asan $(call RESULTS,build-asan) \
	  --suite threadsanitizer $$tsan $(call RESULTS,build-tsan) \
	  --suite scalar $$scalar $(call RESULTS,build-scalar) \
	  $(if $(WINDOWS_TOOLS),--suite windows $$windows $(call RESULTS,build-win),--not-run windows "$(WINDOWS_MISSING)"); \
	summary=$$?; exit $$(( summary | release | asan | tsan | scalar | windows ))

test-release:
	$(call suite,release,build)

test-asan:
	$(call suite,asan,build-asan)

test-tsan:
	$(call suite,tsan,build-tsan)

test-scalar:
	$(call suite,scalar,build-scalar)

# A new Wine prefix reports its own set-up on the first program's standard
# error: it is made beforehand, so that no test sees it, and what Wine says
# while it is made goes to a log. One Wine server, started and warmed up
# before the tests and stopped after them, serves every run: otherwise dozens
# of parallel tests start and stop servers, and a start can take longer than
# a test's time limit. A server left by an interrupted run is stopped first
# (the prefix is this build's own).
test-windows:
ifeq ($(WINDOWS_TOOLS),yes)
	@mkdir -p build-win && : > $(WINE_LOG) && \
	echo "Wine set-up messages: $(WINE_LOG)" && \
	{ [ -d "$(WINEPREFIX)" ] || { $(WINE_RUN) wineboot -i && $(WINESERVER) -w; } >>$(WINE_LOG) 2>&1; } && \
	{ $(WINESERVER) -k >>$(WINE_LOG) 2>&1 || true; } && \
	$(WINESERVER) -p >>$(WINE_LOG) 2>&1 && $(WINE_RUN) cmd /c exit 0 >>$(WINE_LOG) 2>&1 && \
	{ $(call suite,windows,build-win); status=$$?; $(WINESERVER) -k >>$(WINE_LOG) 2>&1; exit $$status; }
else
	@echo "SKIPPED: $(WINDOWS_MISSING)"
endif
