# Thin wrapper over scripts/velora.sh.
.PHONY: run test build fuzz clean
run:
	./scripts/velora.sh run
test:
	./scripts/velora.sh test
build:
	./scripts/velora.sh build
fuzz:
	./scripts/fuzz.sh
clean:
	rm -rf build build-fuzz
