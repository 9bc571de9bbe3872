#!/usr/bin/env bash
# The built program's capture, as its machine code stands: every 16-bit
# push of FLAGS comes straight after its compare, and is popped straight
# after into a 16-bit register, so that the stack is as it was; on x86-64
# Linux (System V), where the compiler may keep locals in the 128 bytes
# below %rsp, the capture first steps past that red zone and steps back
# after the pop. Read by objdump from the program itself, so that what the
# compiler and the assembler made of the asm is what is checked.
#
#   capture_machine_code_test.sh OBJDUMP PROGRAM red-zone|no-red-zone
set -uo pipefail
objdump=$1 program=$2 zone=$3
listing=$("$objdump" -d --no-show-raw-insn "$program") || { echo "objdump failed" >&2; exit 1; }
awk -v zone="$zone" -v objdump="$objdump" '
  # The instructions, in order: the mnemonic and its operands.
  /^ *[0-9a-f]+:\t/ {
    sub(/^ *[0-9a-f]+:\t/, "")
    sub(/ *#.*/, "")
    code[++n] = $0
  }
  END {
    for (i = 1; i <= n; ++i) {
      if (code[i] !~ /^pushfw/) {
        continue
      }
      ++captures
      if (code[i - 1] !~ /^cmp/) {
        print "a pushfw not straight after its compare: " code[i - 1] " / " code[i]; bad = 1
      }
      if (code[i + 1] !~ /^pop(w)? +%[a-d]x$|^pop(w)? +%[sd]i$|^pop(w)? +%(bp|r[0-9]+w)$/) {
        print "a pushfw not popped straight after into a 16-bit register: " code[i + 1]; bad = 1
      }
      if (zone == "red-zone") {
        if (code[i - 2] !~ /^lea +-0x80\(%rsp\),%rsp$/) {
          print "a capture that does not step past the red zone first: " code[i - 2] " / " code[i - 1]; bad = 1
        }
        if (code[i + 2] !~ /^lea +0x80\(%rsp\),%rsp$/) {
          print "a capture that does not step back over the red zone after: " code[i + 2]; bad = 1
        }
      }
    }
    if (n == 0) {
      print "no instruction read from the listing: is " objdump " GNU objdump?"; exit 1
    }
    if (captures == 0) {
      print "no capture (pushfw) in the program"; bad = 1
    }
    if (!bad) {
      print captures " captures checked"
    }
    exit bad
  }
' <<<"$listing"
