#!/usr/bin/python3
"""engine_words writes what a RAND stream draws: for every reproducible engine
its first uniforms equal those of RAND UNIFORM through minihost with the same
seed, also after RESETSEED(seed, key) for an engine that takes a key; the
binary forms have the sizes they promise; a name RAND would not honour is
refused.

Usage: engine_words_test.py ENGINE_WORDS MINIHOST
"""
import struct
import subprocess
import sys

engine_words, minihost = sys.argv[1], sys.argv[2]
ENGINES = ["MTHYBRID", "MT1998", "MT32", "MT64", "XOR64", "XOR128", "XOR1024", "XOR4096", "XORGENS", "MH3",
           "PCG32I", "PCG64I", "SUBKEY32", "SUBKEY64", "RANUNI", "FRY2X32", "FRY2X64", "FRY4X64"]
failures = []


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=60, **kw)


for engine in ENGINES:
    words = run([engine_words, "--format", "text", "--count", "4", engine]).stdout.decode()
    rand = run([minihost, "--method", engine, "--rngseed", "5489", "--count", "4", "UNIFORM"]).stdout.decode()
    if words != rand or len(words.split()) != 4:
        failures.append("%s: %r != %r" % (engine, words, rand))

# A key, as RESETSEED gives it.
for engine, key in [("PCG64I", 74565), ("FRY2X64", 9), ("MT64", 3), ("SUBKEY32", 0x9E3779B9)]:
    words = run([engine_words, "--format", "text", "--count", "2", "--seed", "77", "--key", str(key), engine])
    script = "RESETSEED, 77, %d\nUNIFORM\nUNIFORM\n" % key
    rand = run([minihost, "--method", engine, "--script", "-"], input=script.encode()).stdout.decode()
    if rand.split()[1:] != words.stdout.decode().split():
        failures.append("%s key %d: %r != %r" % (engine, key, words.stdout, rand))

# The binary forms: uniforms as doubles equal the text ones; word sizes.
doubles = run([engine_words, "--format", "uniform", "--count", "3", "MT64"]).stdout
text = run([engine_words, "--format", "text", "--count", "3", "MT64"]).stdout.decode().split()
if [repr(v) for v in struct.unpack("<3d", doubles)] != [repr(float(t)) for t in text]:
    failures.append("uniform doubles differ from text")
for fmt, engine, size in [("uniform32", "MT64", 4), ("words", "MT64", 8), ("words", "PCG32I", 4), ("words32", "MT64", 4)]:
    out = run([engine_words, "--format", fmt, "--count", "5", engine]).stdout
    if len(out) != 5 * size:
        failures.append("%s %s: %d bytes" % (fmt, engine, len(out)))
u32 = struct.unpack("<3I", run([engine_words, "--format", "uniform32", "--count", "3", "MT64"]).stdout)
if list(u32) != [int(float(t) * 2 ** 32) for t in text]:
    failures.append("uniform32 is not floor(u 2^32)")

# Names RAND would not honour, and keys an engine takes none of.
for args in (["NOSUCH"], ["XOR64", "--key", "1"], ["--format", "bits", "MT64"]):
    r = run([engine_words, "--count", "1"] + args)
    if r.returncode == 0 or r.stdout:
        failures.append("%s: exit %d" % (args, r.returncode))

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
