# The peer reader: mutagen reads the same frames of every MP3 in a folder.
# Prints "peer: <files/s> files/s" for the best of the rounds.
import os, sys, time
from mutagen.id3 import ID3, ID3NoHeaderError

folder, rounds = sys.argv[1], int(sys.argv[2])
files = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".mp3"))
best = None
for _ in range(rounds):
    fields = 0
    start = time.perf_counter()
    for f in files:
        try:
            tag = ID3(f)
        except ID3NoHeaderError:
            continue
        for key in ("TIT2", "TPE1", "TPE2", "TALB", "TDRC", "TRCK"):
            if tag.getall(key): fields += 1
        if tag.getall("USLT"): fields += 1
        if tag.getall("APIC"): fields += 1
        if tag.getall("POPM"): fields += 1
    s = time.perf_counter() - start
    best = s if best is None else min(best, s)
print("peer: %.1f files/s (%d files, %d fields)" % (len(files) / best, len(files), fields))
