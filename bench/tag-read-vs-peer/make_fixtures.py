# Makes N tagged copies of one MP3: ID3v2.3 text frames, lyrics, rating and a
# cover picture; every fifth file holds Russian text in Windows-1251 bytes
# declared as Latin-1, as old taggers wrote it.
import os, random, shutil, sys
from mutagen.id3 import ID3, TIT2, TPE1, TPE2, TALB, TDRC, TRCK, USLT, POPM, APIC, TCON, Encoding

base, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(out, exist_ok=True)
rng = random.Random(8)
cover = bytes([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]) + bytes(rng.getrandbits(8) for _ in range(20000))
for i in range(count):
    path = os.path.join(out, "song%04d.mp3" % i)
    shutil.copyfile(base, path)
    tags = ID3()
    if i % 5 == 0:
        def t(s): return s.encode("cp1251").decode("latin-1")
        tags.add(TIT2(encoding=Encoding.LATIN1, text=t("Песня номер %d" % i)))
        tags.add(TPE1(encoding=Encoding.LATIN1, text=t("Исполнитель %d" % (i % 37))))
        tags.add(TALB(encoding=Encoding.LATIN1, text=t("Альбом %d" % (i % 50))))
    else:
        tags.add(TIT2(encoding=Encoding.UTF16, text="Song number %d" % i))
        tags.add(TPE1(encoding=Encoding.UTF16, text="Performer %d" % (i % 37)))
        tags.add(TALB(encoding=Encoding.UTF16, text="Album %d" % (i % 50)))
    tags.add(TPE2(encoding=Encoding.UTF16, text="Band %d" % (i % 20)))
    tags.add(TCON(encoding=Encoding.LATIN1, text="Rock"))
    tags.add(TDRC(encoding=Encoding.LATIN1, text="%d" % (1970 + i % 50)))
    tags.add(TRCK(encoding=Encoding.LATIN1, text="%d/20" % (i % 20 + 1)))
    tags.add(USLT(encoding=Encoding.UTF16, lang="eng", desc="", text="words of song %d\n" % i * 20))
    tags.add(POPM(email="", rating=(i * 7) % 256, count=i))
    if i % 2 == 0:
        tags.add(APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="", data=cover))
    tags.save(path, v2_version=3)
