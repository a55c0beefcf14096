#!/usr/bin/python3
# The peer of the MP3 index: a one-process mutagen indexer. Walks a folder,
# reads every MP3's tags (title, singer, album artist, album, track, year) and
# stream facts (duration, bit rate) with mutagen, and writes them with the
# file's facts into SQLite in one transaction, each album, artist and singer
# once, as rows its songs refer to. Prints "RATE <files per second>" and the
# peak memory.
import os
import resource
import sqlite3
import sys
import time

from mutagen.mp3 import MP3


def text(tags, frame):
    f = tags.get(frame) if tags is not None else None
    return str(f.text[0]).strip() if f is not None and f.text else ""


def number(value):
    digits = ""
    for c in value.strip():
        if not c.isdigit():
            break
        digits += c
    return int(digits) if digits else 0


def main():
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} FOLDER DATABASE", file=sys.stderr)
        return 2
    start = time.monotonic()
    db = sqlite3.connect(sys.argv[2], isolation_level=None)
    db.executescript(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE artist (id INTEGER PRIMARY KEY, title TEXT UNIQUE);"
        "CREATE TABLE singer (id INTEGER PRIMARY KEY, title TEXT UNIQUE);"
        "CREATE TABLE album (id INTEGER PRIMARY KEY, title TEXT, year INTEGER, artist INTEGER, UNIQUE (title, artist));"
        "CREATE TABLE item (path TEXT PRIMARY KEY, folder TEXT, name TEXT, size INTEGER, date REAL, duration REAL, "
        "bitrate INTEGER, title TEXT, track INTEGER, album INTEGER, singer INTEGER);"
        "CREATE INDEX item_folder ON item(folder);")
    db.execute("BEGIN")
    artists, singers, albums = {}, {}, {}

    def row(cache, key, sql, values):
        found = cache.get(key)
        if found is None:
            found = db.execute(sql, values).lastrowid
            cache[key] = found
        return found

    files = failed = 0
    for folder, dirs, names in os.walk(sys.argv[1]):
        dirs.sort()
        for name in sorted(names):
            if not name.lower().endswith(".mp3"):
                continue
            path = os.path.join(folder, name)
            st = os.stat(path)
            try:
                audio = MP3(path)
            except Exception:
                failed += 1
                continue
            tags = audio.tags
            title = text(tags, "TIT2") or os.path.splitext(name)[0]
            singer = text(tags, "TPE1")
            artist = text(tags, "TPE2") or singer
            singer = singer or artist
            year = number(str(tags.get("TDRC").text[0])) if tags is not None and tags.get("TDRC") else 0
            track = number(text(tags, "TRCK"))
            artist_id = row(artists, artist, "INSERT INTO artist (title) VALUES (?)", (artist,))
            singer_id = row(singers, singer, "INSERT INTO singer (title) VALUES (?)", (singer,))
            album = text(tags, "TALB")
            album_id = row(albums, (album, artist_id), "INSERT INTO album (title, year, artist) VALUES (?, ?, ?)",
                           (album, year, artist_id))
            db.execute("INSERT INTO item VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       (path, folder, name, st.st_size, st.st_mtime, audio.info.length, audio.info.bitrate, title,
                        track, album_id, singer_id))
            files += 1
    db.execute("COMMIT")
    db.close()
    seconds = time.monotonic() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"mutagen indexer over {files} files ({failed} unreadable, {len(albums)} albums, {len(artists)} artists, "
          f"{len(singers)} singers): {seconds:.2f} s, {files / seconds:.0f} files/s, peak memory {peak:.1f} MB")
    print(f"RATE {files / seconds:.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
